/*
 * Holds the records the desktop classes share and saves them, with diagnostics on standard output.
 */
#include "desktop_app/Glyfto.h"

#include <cstdio>

namespace glyfto::app {

Options gOptions;
WindowSettings gWindowSettings;

Diagnostics Output() { return Diagnostics(stdout); }

void SaveSettings() {
    Setsettings(Getsetfile, gOptions, gWindowSettings, Output());
    std::fflush(stdout);
}

}  // namespace glyfto::app
