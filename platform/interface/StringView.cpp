#include "interface/StringView.h"

#include "interface/Peer.h"

BStringView::BStringView(BRect frame, const char* name, const char* text, uint32, uint32 flags)
    : BView(frame, name, flags, glyfto::kit::PeerKind::StringView)
{
    SetText(text);
}

void BStringView::SetText(const char* text)
{
    text_ = text ? text : "";
    GuiPeer()->Update([&](glyfto::kit::PeerState& s) { s.text = text_; });
}
