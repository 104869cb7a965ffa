// UTF-8 text to the Atari TOS set: the bytes that the TOS import reads back
// as the same characters.
#include "core/mt.h"
#include "presets/utf8_text.h"

namespace glyfto {

void mt::SetBe2Tos() {
    setUtf8Rules(this, "\xEA");
    // clang-format off
    setReplacements(this, {
        {0x0A, "\r\n"},
        {0x84, "\x8E"}, {0x96, "\x99"}, {0x9C, "\x9A"}, {0xA4, "\x84"}, {0xB6, "\x94"},
        {0xBC, "\x81"}, {0x9F, "\x9E"}, {0x98, "\xED"}, {0xA9, "\xBD"}, {0xAE, "\xBE"},
        {0xA2, "\xBF"}, {0xB0, "\xF8"}, {0xB7, "\xFA"}, {0xBD, "\xAB"}, {0xB5, "\xE6"},
        {0xB4, "'"},
    });
    // clang-format on
    setSuffix("T");
}

}  // namespace glyfto
