// What the conversion fuzz targets share: the options an input's first byte
// chooses, and a scratch folder for files, removed when the fuzzer ends.
#pragma once

#include <cstdint>
#include <iterator>

#include "core/options.h"
#include "support/temp_folder.h"

namespace glyfto::fuzz {

constexpr int32_t kModes[] = {kModeUtf8,  kModeHtml,      kMode7Bit, kModeLatex, kModeTos,     kModeMac,
                              kModeUpper, kModePc,        kModeAnsi, kModeAddNL, kModeDezimal, kModeHexa,
                              kModeGFX,   kModeFreeTable, 60,        -1};
static_assert(std::size(kModes) == 16, "four bits of the first byte choose the mode");

// Bits 0-3 the mode, 4-5 the NUL handling, 6-7 the tab width.
inline Options OptionsFrom(uint8_t first) {
    static const int32_t kTabs[] = {0, 1, 4, 8};
    Options options;
    options.pop_ind = kModes[first & 0x0F];
    options.nyl_mod = (first >> 4) & 0x03;
    options.anz_tab = kTabs[first >> 6];
    return options;
}

inline const test::TempFolder& Scratch() {
    static const test::TempFolder folder;
    return folder;
}

}  // namespace glyfto::fuzz
