// Macintosh text to UTF-8: Mac OS Roman, with the Icelandic letters at A0 and
// DC to E0 and the currency sign of the sets before the euro at DB. Bytes
// without a character of their own here are left as they come.
#include "core/mt.h"
#include "presets/macroman.h"
#include "presets/utf8_text.h"

namespace glyfto {

void mt::SetMac() {
    // clang-format off
    setFromPage(this, kMacRoman, 0x80, 0xFF, {
        {0xA0, 0x00DD}, {0xB8, 0}, {0xCA, 0}, {0xD9, 0}, {0xDA, 0}, {0xDB, 0x00A4},
        {0xDC, 0x00D0}, {0xDD, 0x00F0}, {0xDE, 0x00DE}, {0xDF, 0x00FE}, {0xE0, 0x00FD},
        {0xE2, 0}, {0xE3, 0}, {0xE4, 0}, {0xF0, 0}, {0xF5, 0}, {0xF6, 0}, {0xF7, 0},
        {0xF9, 0}, {0xFA, 0}, {0xFB, 0x00B0}, {0xFD, 0}, {0xFE, 0}, {0xFF, 0},
    });
    // clang-format on
}

}  // namespace glyfto
