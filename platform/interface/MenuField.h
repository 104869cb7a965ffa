// A label and a button that opens a menu. Choosing an item marks it (in a menu in radio mode)
// and sends its message to the window.
#pragma once

#include <memory>
#include <string>

#include "interface/Menu.h"
#include "interface/View.h"

class BMenuField : public BView {
public:
    // Takes over the menu.
    BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
               uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    ~BMenuField() override;

    BMenu* Menu() const { return menu_.get(); }
    const char* Label() const { return label_.c_str(); }
    // Where the label ends and the menu's button begins, from the left edge.
    void SetDivider(float divider);
    float Divider() const { return divider_; }

private:
    friend class BMenu;

    void ControlEvent(BMessage* message) override;
    void MenuChanged();

    std::string label_;
    std::unique_ptr<BMenu> menu_;
    float divider_;
};
