// Constants of windows, views and controls, and the desktop's colours.
#pragma once

#include "interface/GraphicsDefs.h"

enum window_type : uint32 {
    B_TITLED_WINDOW = 1,
    B_MODAL_WINDOW = 3,
};

enum window_look : uint32 {
    B_TITLED_WINDOW_LOOK = 1,
    B_MODAL_WINDOW_LOOK = 3,
    B_BORDERED_WINDOW_LOOK = 20,
};

enum : uint32 {
    B_NOT_RESIZABLE = 0x2,
    B_NOT_ZOOMABLE = 0x40,
};

enum : uint32 {
    B_CURRENT_WORKSPACE = 0,
};

// How a view follows its parent's edges when the parent is resized.
enum : uint32 {
    B_FOLLOW_NONE = 0,
    B_FOLLOW_LEFT = 0x0202,
    B_FOLLOW_RIGHT = 0x0404,
    B_FOLLOW_TOP = 0x1010,
    B_FOLLOW_ALL = 0x1234,
};

enum : uint32 {
    B_WILL_DRAW = 0x20000000,
    B_FRAME_EVENTS = 0x04000000,
    B_NAVIGABLE = 0x02000000,
};

enum border_style : uint32 {
    B_PLAIN_BORDER = 0,
    B_FANCY_BORDER = 1,
    B_NO_BORDER = 2,
};

enum menu_layout : uint32 {
    B_ITEMS_IN_ROW = 0,
    B_ITEMS_IN_COLUMN = 1,
};

enum : char {
    B_ENTER = 10,
    B_ESCAPE = 0x1B,
};

// Function keys for shortcuts, by the platform's key codes.
enum : uint32 {
    B_F1_KEY = 0x02,
    B_F12_KEY = 0x0D,
};

enum : uint32 {
    B_PRIMARY_MOUSE_BUTTON = 0x1,
    B_SECONDARY_MOUSE_BUTTON = 0x2,
    B_TERTIARY_MOUSE_BUTTON = 0x4,
};

enum : uint32 {
    B_SHIFT_KEY = 0x1,
    B_COMMAND_KEY = 0x2,
};

enum color_which : uint32 {
    B_PANEL_BACKGROUND_COLOR = 1,
    B_MENU_BACKGROUND_COLOR = 2,
};

// The desktop palette's colour for that part of the interface.
rgb_color ui_color(color_which which);
// A shade of the colour: below 1 lighter, up to white at 0; above 1 darker, down to black at 2.
rgb_color tint_color(rgb_color color, float tint);
status_t beep();
