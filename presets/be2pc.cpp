// UTF-8 text to the DOS PC code page. Only two-byte characters are handled:
// three-byte and Greek characters pass byte by byte.
#include "core/mt.h"
#include "presets/utf8_text.h"

namespace glyfto {

void mt::SetBe2Pc() {
    dropTwoByteLeads(this);
    // clang-format off
    setReplacements(this, {
        {0x0A, "\r\n"},
        {0x84, "\x8E"}, {0x96, "\x99"}, {0x9C, "\x9A"}, {0xA4, "\x84"}, {0xB6, "\x94"},
        {0xBC, "\x81"}, {0x9F, "\xE1"}, {0x98, "\xED"}, {0xA9, "\xB8"}, {0xAE, "\xA9"},
        {0xB0, "\xF8"}, {0xB7, "\xB7"}, {0xB4, "'"}, {0xFF, ""},
    });
    // clang-format on
    setSuffix("P");
}

}  // namespace glyfto
