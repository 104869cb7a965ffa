// UTF-8 text with the umlauts and a few signs spelt out in ASCII.
#include "core/mt.h"
#include "presets/utf8_text.h"

namespace glyfto {

void mt::SetBe27bit() {
    setUtf8Rules(this, "Ohm");
    // Ø is read as the diameter sign, hence the German abbreviation.
    // clang-format off
    setReplacements(this, {
        {0xA4, "ae"}, {0xB6, "oe"}, {0xBC, "ue"}, {0x84, "Ae"}, {0x96, "Oe"}, {0x9C, "Ue"},
        {0x9F, "ss"}, {0x98, "Durchm."}, {0xA9, "(c)"}, {0xAE, "(R)"}, {0xA2, "(TM)"},
        {0xB0, "*"}, {0xB5, "micro"}, {0xB4, "'"},
    });
    // clang-format on
    setSuffix("7");
}

}  // namespace glyfto
