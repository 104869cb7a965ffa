// The colour record of four bytes (red, green, blue, alpha) and the ways drawing meets what is there.
#pragma once

#include "support/SupportDefs.h"

struct rgb_color {
    uint8 red;
    uint8 green;
    uint8 blue;
    uint8 alpha;

    bool operator==(const rgb_color&) const = default;
};

// As a view colour: the view fills no background, and what lies beneath shows through.
inline constexpr rgb_color B_TRANSPARENT_COLOR{0x77, 0x74, 0x77, 0x00};

enum drawing_mode : uint32 {
    B_OP_COPY = 0,
    B_OP_OVER = 1,
    B_OP_SELECT = 9,
    B_OP_ALPHA = 10,
};
