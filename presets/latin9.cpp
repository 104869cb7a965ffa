// ISO 8859-15 exactly: ISO 8859-1 with the euro sign, Š š Ž ž Œ œ Ÿ in eight
// places of its signs.
#include "core/mt.h"
#include "presets/utf8_text.h"

namespace glyfto {

void mt::SetLatin9() {
    for (int b = 0x80; b <= 0xFF; ++b) setChar(at(b), static_cast<char32_t>(b));
    setChars(this, {{0xA4, 0x20AC},
                    {0xA6, 0x0160},
                    {0xA8, 0x0161},
                    {0xB4, 0x017D},
                    {0xB8, 0x017E},
                    {0xBC, 0x0152},
                    {0xBD, 0x0153},
                    {0xBE, 0x0178}});
}

}  // namespace glyfto
