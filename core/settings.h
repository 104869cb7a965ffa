// The desktop program's remembered options, window corner and colour: a
// 28-byte file of little-endian fields in the user settings folder.
#pragma once

#include "core/diagnostics.h"
#include "core/options.h"
#include "interface/GraphicsDefs.h"

namespace glyfto {

// The desktop program's window and colour, kept beside its options.
struct WindowSettings {
    float WIN_X = 30;
    float WIN_Y = 50;
    float WIN_W = 460;  // the width until the file is read, then the right edge
    float WIN_H = 98;   // the height until the file is read, then the bottom edge
    rgb_color backcolor{150, 180, 250, 0};
};

inline constexpr char Getsetfile[] = "Glyfto_082.data";

// Fills every field the file holds completely and turns WIN_W and WIN_H into
// edges. False, with nothing changed, when the folder or the file is missing.
bool Getsettings(const char* name, Options& options, WindowSettings& window);

// Creates the settings folder when needed; prints "can't set(fn)!" when that fails.
void Setsettings(const char* name, const Options& options, const WindowSettings& window, const Diagnostics& diag);

}  // namespace glyfto
