/*
 * Keeps the border style on the view and passes it to the peer, which styles the widget.
 */
#include "interface/Box.h"

#include "interface/BoxPeer.h"

using glyfto::kit::BoxPeer;

BBox::BBox(BRect frame, const char* name, uint32, uint32 flags, border_style border)
    : BView(frame, name, flags, std::make_shared<BoxPeer>()), border_(border) {
    // The initializer fills only the view's own copy; this call hands the style to the peer.
    SetBorder(border);
}

void BBox::SetBorder(border_style border) {
    border_ = border;
    GuiPeer<BoxPeer>().UpdateOwn([&](glyfto::kit::BoxState& s) { s.border = border; });
}
