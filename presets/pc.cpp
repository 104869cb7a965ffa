// DOS PC text to UTF-8: code page 437, with ten places where PC text files
// are read as other characters (the signs of later DOS code pages among them).
#include "core/mt.h"
#include "presets/cp437.h"
#include "presets/utf8_text.h"

namespace glyfto {

void mt::SetPc() {
    // clang-format off
    setFromPage(this, kCp437, 0x80, 0xFF, {
        {0xA9, 0x00AE}, {0xB7, 0x00B7}, {0xB8, 0x00A9}, {0xE6, 0x03BC}, {0xE8, 0x03BE},
        {0xE9, 0x03B8}, {0xED, 0x00D8}, {0xEE, 0}, {0xF9, 0x02D9}, {0xFF, 0x02C9},
    });
    // clang-format on
}

}  // namespace glyfto
