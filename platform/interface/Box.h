// A framed rectangle that groups other views.
#pragma once

#include "interface/View.h"

class BBox : public BView {
public:
    BBox(BRect frame, const char* name = nullptr, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
         uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS, border_style border = B_FANCY_BORDER);

    void SetBorder(border_style border);
    border_style Border() const { return border_; }

private:
    // The view's own copy, which Border returns; SetBorder changes it along with the peer's state
    // so that the two agree.
    border_style border_;
};
