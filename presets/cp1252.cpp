// Windows code page 1252 exactly: the euro sign at 80 and the quotation marks,
// dashes and letters of 82 to 9F. The five bytes it leaves without a character
// (81, 8D, 8F, 90, 9D) are read as ISO 8859-1 reads them, as C1 controls, so
// that the output stays UTF-8.
#include "core/mt.h"
#include "presets/utf8_text.h"

namespace glyfto {

namespace {

// clang-format off
constexpr char32_t kWindows80To9F[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
// clang-format on

}  // namespace

void mt::SetCp1252() {
    for (int b = 0x80; b <= 0x9F; ++b) setChar(at(b), kWindows80To9F[b - 0x80]);
    for (int b = 0xA0; b <= 0xFF; ++b) setChar(at(b), static_cast<char32_t>(b));
}

}  // namespace glyfto
