// Windows ANSI text to UTF-8. From A0 up every byte is the character of the
// same number; of 80 to 9F only the three that German text files use are set.
#include "core/mt.h"
#include "presets/utf8_text.h"

namespace glyfto {

void mt::SetAnsi() {
    setChars(this, {{0x80, 0x0080}, {0x92, 0x00B4}, {0x94, 0x0022}});
    for (int b = 0xA0; b <= 0xFF; ++b) setChar(at(b), static_cast<char32_t>(b));
}

}  // namespace glyfto
