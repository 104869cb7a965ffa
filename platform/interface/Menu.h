// A menu of items and submenus. Qt shows it when the user opens it; the menu itself lives on
// the side of the window's thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "interface/Font.h"
#include "interface/InterfaceDefs.h"

class BMenuField;
class BMenuItem;

namespace glyfto::kit {
struct MenuModel;
}

class BMenu {
public:
    // Qt's menus always list their items in a column.
    explicit BMenu(const char* name, menu_layout layout = B_ITEMS_IN_COLUMN);
    virtual ~BMenu();
    BMenu(const BMenu&) = delete;
    BMenu& operator=(const BMenu&) = delete;

    // The menu takes over the item or submenu.
    bool AddItem(BMenuItem* item);
    bool AddItem(BMenu* submenu);
    // Searches the submenus too.
    BMenuItem* FindItem(uint32 command) const;
    BMenuItem* FindMarked() const;

    void SetRadioMode(bool on);
    bool IsRadioMode() const { return radioMode_; }
    void SetLabelFromMarked(bool on);
    void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
    void SetFontSize(float size);
    const char* Name() const { return name_.c_str(); }

private:
    friend class BMenuItem;
    friend class BMenuField;
    friend class BPopUpMenu;

    // Tells the menu field at the top that something it shows has changed.
    void Changed();
    std::shared_ptr<const glyfto::kit::MenuModel> Model() const;
    BMenuItem* FindId(uint32 id) const;

    std::string name_;
    std::vector<std::unique_ptr<BMenuItem>> items_;
    BMenuItem* superitem_ = nullptr;
    BMenuField* field_ = nullptr;
    BFont font_;
    bool radioMode_ = false;
    bool labelFromMarked_ = false;
};
