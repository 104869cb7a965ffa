// UTF-8 text to the Macintosh set, with the Macintosh line end.
#include "core/mt.h"
#include "presets/utf8_text.h"

namespace glyfto {

void mt::SetBe2Mac() {
    setUtf8Rules(this, "\xBD");
    // clang-format off
    setReplacements(this, {
        {0x0A, "\r"},
        {0x84, "\x80"}, {0x96, "\x85"}, {0x9C, "\x86"}, {0xA4, "\x8A"}, {0xB6, "\x9A"},
        {0xBC, "\x9F"}, {0x9F, "\xA7"}, {0x98, "\xAF"}, {0xAE, "\xA8"}, {0xA2, "\xAA"},
        {0xB0, "\xFB"}, {0xB7, "\xA5"}, {0xB4, "'"},
    });
    // clang-format on
    setSuffix("M");
}

}  // namespace glyfto
