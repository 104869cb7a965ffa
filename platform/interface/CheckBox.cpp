#include "interface/CheckBox.h"

#include "interface/Peer.h"
#include "interface/Window.h"

BCheckBox::BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
                     uint32, uint32 flags)
    : BView(frame, name, flags, glyfto::kit::PeerKind::CheckBox),
      label_(label ? label : ""),
      message_(message)
{
    GuiPeer()->Update([&](glyfto::kit::PeerState& s) { s.text = label_; });
}

void BCheckBox::SetValue(int32 value)
{
    value_ = value;
    GuiPeer()->Update([&](glyfto::kit::PeerState& s) { s.value = value; });
}

void BCheckBox::ControlEvent(BMessage* event)
{
    int32 value;
    if (event->FindInt32("value", &value) != B_OK)
        return;
    SetValue(value);
    if (message_ == nullptr || Window() == nullptr)
        return;
    BMessage invoked(*message_);
    invoked.AddInt32("be:value", value);
    Window()->PostMessage(&invoked);
}
