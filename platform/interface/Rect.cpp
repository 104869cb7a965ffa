/*
 * Moves and shrinks rectangles by their edges; the Copy forms change a copy and leave the original
 * alone.
 */
#include "interface/Rect.h"

#include <cstdio>

void BRect::InsetBy(float dx, float dy) {
    left += dx;
    top += dy;
    right -= dx;
    bottom -= dy;
}

BRect BRect::InsetByCopy(float dx, float dy) const {
    BRect copy = *this;
    copy.InsetBy(dx, dy);
    return copy;
}

void BRect::OffsetTo(BPoint point) {
    // The far edges go first, as they need the old left and top: (10, 10, 30, 20) moved to (0, 0)
    // becomes (0, 0, 20, 10).
    right += point.x - left;
    bottom += point.y - top;
    left = point.x;
    top = point.y;
}

BRect BRect::OffsetToCopy(BPoint point) const {
    BRect copy = *this;
    copy.OffsetTo(point);
    return copy;
}

void BRect::PrintToStream() const { std::printf("BRect(l:%.1f, t:%.1f, r:%.1f, b:%.1f)\n", left, top, right, bottom); }
