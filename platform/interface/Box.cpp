#include "interface/Box.h"

#include "interface/Peer.h"

BBox::BBox(BRect frame, const char* name, uint32, uint32 flags, border_style border)
    : BView(frame, name, flags, glyfto::kit::PeerKind::Box), border_(border)
{
    SetBorder(border);
}

void BBox::SetBorder(border_style border)
{
    border_ = border;
    GuiPeer()->Update([&](glyfto::kit::PeerState& s) { s.border = border; });
}
