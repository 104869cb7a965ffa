/*
 * Keeps the tree of menus and items on the window's side and gives the GUI thread snapshots of it.
 * A change to a menu or a mark climbs through the superitems to the top menu, whose field then
 * takes a new snapshot. A choice comes back as an item id, which FindId turns into the item again.
 */
#include "interface/Menu.h"

#include <atomic>

#include "interface/MenuField.h"
#include "interface/MenuFieldPeer.h"
#include "interface/MenuItem.h"
#include "interface/PopUpMenu.h"

namespace {
// Starts at 1 because ShowMenu answers 0 when nothing was chosen.
std::atomic<uint32> gNextItemId{1};
}

BMenuItem::BMenuItem(const char* label, BMessage* message)
    : label_(label ? label : ""), message_(message), id_(gNextItemId++) {}

BMenuItem::BMenuItem(BMenu* submenu, BMessage* message)
    : label_(submenu ? submenu->Name() : ""), message_(message), submenu_(submenu), id_(gNextItemId++) {
    // This link lets Changed climb from the submenu to the menu that holds this item.
    if (submenu != nullptr) submenu->superitem_ = this;
}

BMenuItem::~BMenuItem() = default;

void BMenuItem::SetMarked(bool marked) {
    if (marked && menu_ != nullptr && menu_->radioMode_) {
        // Clears the marks of this menu only; items in its submenus keep theirs.
        for (auto& item : menu_->items_) item->marked_ = false;
    }
    marked_ = marked;
    if (menu_ != nullptr) menu_->Changed();
}

BMenu::BMenu(const char* name, menu_layout) : name_(name ? name : ""), font_(*be_plain_font) {}

BMenu::~BMenu() = default;

bool BMenu::AddItem(BMenuItem* item) {
    // An item already in a menu is refused, as two menus would otherwise both delete it. After
    // false the caller still owns the item.
    if (item == nullptr || item->menu_ != nullptr) return false;
    item->menu_ = this;
    items_.emplace_back(item);
    Changed();
    return true;
}

bool BMenu::AddItem(BMenu* submenu) {
    if (submenu == nullptr || submenu->superitem_ != nullptr) return false;
    return AddItem(new BMenuItem(submenu));
}

BMenuItem* BMenu::FindItem(uint32 command) const {
    for (const auto& item : items_) {
        // Command gives 0 for an item without a message, so the message is tested first; otherwise
        // a search for command 0 would find such items.
        if (item->message_ && item->Command() == command) return item.get();
        if (item->submenu_) {
            if (BMenuItem* found = item->submenu_->FindItem(command)) return found;
        }
    }
    return nullptr;
}

BMenuItem* BMenu::FindId(uint32 id) const {
    for (const auto& item : items_) {
        if (item->id_ == id) return item.get();
        if (item->submenu_) {
            if (BMenuItem* found = item->submenu_->FindId(id)) return found;
        }
    }
    return nullptr;
}

BMenuItem* BMenu::FindMarked() const {
    for (const auto& item : items_) {
        if (item->marked_) return item.get();
    }
    return nullptr;
}

void BMenu::SetRadioMode(bool on) {
    radioMode_ = on;
    Changed();
}

void BMenu::SetLabelFromMarked(bool on) {
    labelFromMarked_ = on;
    Changed();
}

void BMenu::SetFont(const BFont* font, uint32 mask) {
    if (font == nullptr) return;
    font_.TakeFrom(*font, mask);
    Changed();
}

void BMenu::SetFontSize(float size) {
    font_.SetSize(size);
    Changed();
}

// Only a menu given to a BMenuField has field_ set. For a pop-up menu, or a submenu not yet added
// anywhere, the climb ends without a field and nothing is told.
void BMenu::Changed() {
    const BMenu* top = this;
    while (top->superitem_ != nullptr && top->superitem_->menu_ != nullptr) top = top->superitem_->menu_;
    if (top->field_ != nullptr) top->field_->MenuChanged();
}

// Copies labels, marks and submenus all the way down, so that the GUI thread can read the result
// while the window's thread goes on changing the menu.
std::shared_ptr<const glyfto::kit::MenuModel> BMenu::Model() const {
    auto model = std::make_shared<glyfto::kit::MenuModel>();
    model->font = font_;
    model->radio = radioMode_;
    for (const auto& item : items_) {
        model->items.push_back(
            {item->id_, item->label_, item->marked_, item->submenu_ ? item->submenu_->Model() : nullptr});
    }
    return model;
}

BPopUpMenu::BPopUpMenu(const char* name, bool radioMode, bool labelFromMarked, menu_layout layout)
    : BMenu(name, layout) {
    SetRadioMode(radioMode);
    SetLabelFromMarked(labelFromMarked);
}

BMenuItem* BPopUpMenu::Go(BPoint screenWhere) {
    if (!glyfto::kit::HasDesktop()) return nullptr;
    const std::shared_ptr<const glyfto::kit::MenuModel> model = Model();
    uint32 chosen = 0;
    // Capturing by reference works because this call waits. If the GUI thread never runs it,
    // chosen stays 0 and Go returns null.
    glyfto::kit::RunInGuiAndWait([&] { chosen = glyfto::kit::ShowMenu(*model, screenWhere); });
    BMenuItem* item = chosen != 0 ? FindId(chosen) : nullptr;
    // The item may sit in a submenu, so the radio mode of its own menu decides, not that of this
    // one.
    if (item != nullptr && item->Menu()->IsRadioMode()) item->SetMarked(true);
    return item;
}
