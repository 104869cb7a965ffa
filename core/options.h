// The options that steer a conversion. Each deliverable owns one record;
// every reader takes the current value when it reaches the step that uses it.
#pragma once

#include <cstdint>

namespace glyfto {

struct Options {
    int32_t pop_ind = 0;  // conversion mode
    int32_t r_modus = 1;  // 0 backup and replace, 1 new file beside the source
    int32_t anz_tab = 0;  // tab width: 0 keeps tabs; 1, 2, 4, 8 blanks
    int32_t nyl_mod = 0;  // NUL bytes: 0 drop, 1 blank, 2 keep
};

// Conversion modes (pop_ind).
enum Mode : int32_t {
    kModeUtf8 = 0,
    kModeHtml = 1,
    kMode7Bit = 2,
    kModeLatex = 3,
    kModeTos = 20,
    kModeMac = 21,
    kModeUpper = 22,
    kModePc = 23,
    kModeAnsi = 24,
    kModeAddNL = 50,
    kModeDezimal = 51,
    kModeHexa = 52,
    kModeGFX = 80,
    kModeFreeTable = 90,
};

// The add-on converts with the initial values of every option and never changes them.
constexpr Options kAddonOptions{0, 0, 0, 0};

}  // namespace glyfto
