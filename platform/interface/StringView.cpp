/*
 * Keeps the text for Text() and passes a copy to the peer, which shows it in the GUI thread; null
 * counts as empty text.
 */
#include "interface/StringView.h"

#include "interface/StringViewPeer.h"

using glyfto::kit::StringViewPeer;

BStringView::BStringView(BRect frame, const char* name, const char* text, uint32, uint32 flags)
    : BView(frame, name, flags, std::make_shared<StringViewPeer>()) {
    SetText(text);
}

void BStringView::SetText(const char* text) {
    text_ = text ? text : "";
    GuiPeer<StringViewPeer>().UpdateOwn([&](glyfto::kit::StringViewState& s) { s.text = text_; });
}
