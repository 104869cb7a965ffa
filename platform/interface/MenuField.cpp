/*
 * Joins a menu to the view that shows it. Changes in the menu arrive through MenuChanged, which
 * sends the peer a new button label and snapshot; the user's choice arrives in ControlEvent as an
 * item id.
 */
#include "interface/MenuField.h"

#include "interface/MenuFieldPeer.h"
#include "interface/MenuItem.h"
#include "interface/Window.h"

using glyfto::kit::MenuFieldPeer;
using glyfto::kit::MenuFieldState;

// The divider starts at half the width if there is a label, so a width of 200 gives 100; without
// one it is 0 and the button fills the field. Its initializer reads label_, which must therefore
// be declared before it.
BMenuField::BMenuField(BRect frame, const char* name, const char* label, BMenu* menu, uint32, uint32 flags)
    : BView(frame, name, flags, std::make_shared<MenuFieldPeer>()),
      label_(label ? label : ""),
      menu_(menu),
      divider_(label_.empty() ? 0 : frame.Width() / 2) {
    if (menu_ != nullptr) menu_->field_ = this;
    GuiPeer<MenuFieldPeer>().UpdateOwn([&](MenuFieldState& s) {
        s.label = label_;
        s.divider = divider_;
    });
    MenuChanged();
}

BMenuField::~BMenuField() {
    // Cuts the link before the menu is destroyed, so no Changed call can reach a field that is
    // going away.
    if (menu_ != nullptr) menu_->field_ = nullptr;
}

void BMenuField::SetDivider(float divider) {
    divider_ = divider;
    GuiPeer<MenuFieldPeer>().UpdateOwn([&](MenuFieldState& s) { s.divider = divider; });
}

void BMenuField::MenuChanged() {
    std::string shown;
    std::shared_ptr<const glyfto::kit::MenuModel> model;
    if (menu_ != nullptr) {
        // FindMarked looks only at the top level; with no mark there, the button shows the menu's
        // name.
        const BMenuItem* marked = menu_->labelFromMarked_ ? menu_->FindMarked() : nullptr;
        shown = marked ? marked->Label() : menu_->Name();
        model = menu_->Model();
    }
    GuiPeer<MenuFieldPeer>().UpdateOwn([&](MenuFieldState& s) {
        s.menuLabel = shown;
        s.menu = model;
    });
}

void BMenuField::ControlEvent(BMessage* event) {
    int32 id;
    if (menu_ == nullptr || event->FindInt32("item", &id) != B_OK) return;
    BMenuItem* item = menu_->FindId(uint32(id));
    // The id comes from an earlier snapshot, so the item is looked up again rather than assumed to
    // be there.
    if (item == nullptr) return;
    if (item->menu_->IsRadioMode()) item->SetMarked(true);
    // Qt has already toggled the item's check by itself; show the marks as they are.
    MenuChanged();
    if (item->Message() != nullptr && Window() != nullptr) Window()->PostMessage(item->Message());
}
