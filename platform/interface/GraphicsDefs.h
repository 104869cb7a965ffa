// Colour record of four bytes: red, green, blue, alpha.
#pragma once

#include "support/SupportDefs.h"

struct rgb_color {
    uint8 red;
    uint8 green;
    uint8 blue;
    uint8 alpha;

    bool operator==(const rgb_color&) const = default;
};
