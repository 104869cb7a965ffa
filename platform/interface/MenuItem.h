// An entry of a menu: a label with a message, or a submenu.
#pragma once

#include <memory>
#include <string>

#include "app/Message.h"

class BMenu;

class BMenuItem {
public:
    // Takes over the message.
    BMenuItem(const char* label, BMessage* message);
    // Takes over the submenu; the item's label is the submenu's name.
    explicit BMenuItem(BMenu* submenu, BMessage* message = nullptr);
    virtual ~BMenuItem();
    BMenuItem(const BMenuItem&) = delete;
    BMenuItem& operator=(const BMenuItem&) = delete;

    // In a menu in radio mode, marking an item unmarks the others.
    void SetMarked(bool marked);
    bool IsMarked() const { return marked_; }
    const char* Label() const { return label_.c_str(); }
    BMessage* Message() const { return message_.get(); }
    uint32 Command() const { return message_ ? message_->what : 0; }
    BMenu* Menu() const { return menu_; }

private:
    friend class BMenu;
    friend class BMenuField;

    std::string label_;
    std::unique_ptr<BMessage> message_;
    std::unique_ptr<BMenu> submenu_;
    BMenu* menu_ = nullptr;
    bool marked_ = false;
    const uint32 id_;
};
