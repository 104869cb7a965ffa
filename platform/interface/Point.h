// A point in a view's or the screen's coordinates, in points.
#pragma once

class BPoint {
public:
    constexpr BPoint() = default;
    constexpr BPoint(float x, float y) : x(x), y(y) {}
    bool operator==(const BPoint&) const = default;

    float x = 0;
    float y = 0;
};
