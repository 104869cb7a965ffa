// UTF-8 text to the Windows ANSI set. After the lead byte C2 a continuation
// byte already is the ANSI byte, so only the characters after C3 and the
// signs ANSI lacks need entries.
#include "core/mt.h"
#include "presets/utf8_text.h"

namespace glyfto {

void mt::SetBe2Ansi() {
    setUtf8Rules(this, "Ohm");
    // clang-format off
    setReplacements(this, {
        {0x0A, "\r\n"},
        {0x84, "\xC4"}, {0x96, "\xD6"}, {0x9C, "\xDC"}, {0xA4, "\xE4"}, {0xB6, "\xF6"},
        {0xBC, "\xFC"}, {0x9F, "\xDF"}, {0x98, "\xD8"}, {0xA2, "(TM)"}, {0xB4, "\x92"},
    });
    // clang-format on
    setSuffix("A");
}

}  // namespace glyfto
