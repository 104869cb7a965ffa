// A rectangle by its edges. Edges lie on pixel centres, so a rectangle from 0 to 10 covers
// eleven pixels and its width is 10.
#pragma once

#include "interface/Point.h"

class BRect {
public:
    constexpr BRect() = default;
    constexpr BRect(float left, float top, float right, float bottom)
        : left(left), top(top), right(right), bottom(bottom) {}
    constexpr BRect(BPoint leftTop, BPoint rightBottom) : BRect(leftTop.x, leftTop.y, rightBottom.x, rightBottom.y) {}
    bool operator==(const BRect&) const = default;

    constexpr float Width() const { return right - left; }
    constexpr float Height() const { return bottom - top; }
    constexpr BPoint LeftTop() const { return {left, top}; }
    constexpr BPoint RightBottom() const { return {right, bottom}; }

    void InsetBy(float dx, float dy);
    BRect InsetByCopy(float dx, float dy) const;
    void OffsetTo(BPoint point);
    BRect OffsetToCopy(BPoint point) const;
    void PrintToStream() const;

    float left = 0;
    float top = 0;
    float right = -1;
    float bottom = -1;
};
