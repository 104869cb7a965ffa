/*
 * Keeps a check box's label and value on the view, mirrors both to its peer, and turns a click
 * into a message to the window.
 */
#include "interface/CheckBox.h"

#include "interface/CheckBoxPeer.h"
#include "interface/Window.h"

using glyfto::kit::CheckBoxPeer;
using glyfto::kit::CheckBoxState;

BCheckBox::BCheckBox(BRect frame, const char* name, const char* label, BMessage* message, uint32, uint32 flags)
    : BView(frame, name, flags, std::make_shared<CheckBoxPeer>()), label_(label ? label : ""), message_(message) {
    GuiPeer<CheckBoxPeer>().UpdateOwn([&](CheckBoxState& s) { s.label = label_; });
}

void BCheckBox::SetValue(int32 value) {
    value_ = value;
    GuiPeer<CheckBoxPeer>().UpdateOwn([&](CheckBoxState& s) { s.value = value; });
}

void BCheckBox::ControlEvent(BMessage* event) {
    int32 value;
    if (event->FindInt32("value", &value) != B_OK) return;
    // Done before the message is posted, so Value already agrees with the "be:value" it carries.
    SetValue(value);
    if (message_ == nullptr || Window() == nullptr) return;
    // The value goes into a copy, so the kept message never gathers values from earlier clicks.
    BMessage invoked(*message_);
    invoked.AddInt32("be:value", value);
    Window()->PostMessage(&invoked);
}
