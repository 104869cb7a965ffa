// What the desktop program's classes share: its signature, its own message codes and the
// option and window records that the settings file keeps.
#pragma once

#include "core/diagnostics.h"
#include "core/options.h"
#include "core/settings.h"
#include "support/SupportDefs.h"

namespace glyfto::app {

inline constexpr char kSignature[] = "application/x-vnd.KX-Glyfto";
inline constexpr char kAboutText[] = "Glyfto (Rev:0.82)";

// The window is never resized.
inline constexpr float kWindowWidth = 460;
inline constexpr float kWindowHeight = 98;

enum : uint32 {
    kMsgStartColor = 'PSTD',  // to the drop view: apply the stored background colour
    kMsgNaming = 'rab1',      // from the check box: "be:value", the output naming
    kMsgAbout = 'abou',       // to the window: show the about box
    // Each menu family's first code; an item's code is the first plus the value it selects.
    kMsgModeFirst = 'popa',
    kMsgTabFirst = 'tabx',
    kMsgNulFirst = 'nylx',
};

// The conversion options and the window's place and colour. After start-up only the
// window thread changes them.
extern Options gOptions;
extern WindowSettings gWindowSettings;

// Where the program's diagnostic lines go.
Diagnostics Output();

// Writes the settings file; prints the reason when the file cannot be written.
void SaveSettings();

}  // namespace glyfto::app
