// The file managers' way back: "Restore original (Glyfto)" runs the add-on under the name
// Glyfto-Restore with the selected files, each a FILE or its FILE-BAK.
#pragma once

#include <string_view>
#include <vector>

#include "addon/Addon.h"

namespace glyfto::addon {

// The name under which the add-on restores instead of converting.
inline constexpr std::string_view kRestoreProgram = "Glyfto-Restore";

// Gives each selected FILE (or FILE-BAK) its original back, never over a FILE changed since it
// was converted; a FILE without the record of its conversion is compared with converting
// FILE-BAK again as the add-on converts. Lists the files that were not restored in one alert,
// and returns them.
std::vector<Unconverted> RestoreSelection(const BMessage* message);

}  // namespace glyfto::addon
