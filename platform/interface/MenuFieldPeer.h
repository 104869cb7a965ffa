// The widget of a menu field: a label and a button that opens the field's menu. Choosing an
// item goes to the menu field's view.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "interface/Peer.h"

namespace glyfto::kit {

// A menu as the GUI thread shows it.
struct MenuModel {
    struct Item {
        uint32 id;
        std::string label;
        bool marked;
        std::shared_ptr<const MenuModel> submenu;
    };
    BFont font;
    bool radio = false;  // one item marked at a time, shown with radio marks
    std::vector<Item> items;
};

// GUI thread: shows the menu there and waits; the id of the item chosen, or 0.
uint32 ShowMenu(const MenuModel& model, BPoint screenWhere);

struct MenuFieldState {
    std::string label;
    float divider = 0;
    std::string menuLabel;  // what the button shows
    std::shared_ptr<const MenuModel> menu;
};

class MenuFieldPeer : public PeerOf<MenuFieldState> {
protected:
    QWidget* Create() override;
    void ApplyTaken() override;
    QColor TextColor(const PeerState& state) const override;

private:
    QPointer<QWidget> label_;
    QPointer<QWidget> button_;
};

}  // namespace glyfto::kit
