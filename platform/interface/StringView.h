// One line of text in the high colour on the view colour.
#pragma once

#include <string>

#include "interface/View.h"

class BStringView : public BView {
public:
    BStringView(BRect frame, const char* name, const char* text, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
                uint32 flags = B_WILL_DRAW);

    void SetText(const char* text);
    const char* Text() const { return text_.c_str(); }

private:
    std::string text_;
};
