// Upper case for UTF-8 text: the ASCII letters, the umlauts and ß. Every
// byte passes as it is, control bytes and line ends included, so that only
// the case changes.
#include "core/mt.h"
#include "presets/utf8_text.h"

namespace glyfto {

void mt::SetUpper() {
    setByteCopy(this, kTableSize);
    for (int c = 'a'; c <= 'z'; ++c) at(c).ud(c - 0x20);
    // The lead byte is dropped, so the continuation byte of the small and the
    // capital letter both carry the capital.
    // clang-format off
    setReplacements(this, {
        {0xA4, "\xC3\x84"}, {0x84, "\xC3\x84"}, {0xB6, "\xC3\x96"}, {0x96, "\xC3\x96"},
        {0xBC, "\xC3\x9C"}, {0x9C, "\xC3\x9C"}, {0x9F, "SS"}, {0xA2, "(TM)"},
    });
    // clang-format on
    dropTwoByteLeads(this);
    dropThreeByteLead(this);
    setSuffix("U");
}

}  // namespace glyfto
