// The import presets against glibc's iconv, for every byte that follows a
// published character set. A mistyped table entry shows here even where a
// hand-written expectation would have copied the mistake.
#include <gtest/gtest.h>

#include <iconv.h>

#include <ostream>
#include <set>
#include <string>

#include "support/tables.h"

namespace glyfto::test {
namespace {

// The UTF-8 form of one byte in charset, or empty when iconv cannot tell.
std::string iconvByte(const char* charset, int byte) {
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    char in[1] = {static_cast<char>(byte)};
    char out[8];
    char* inPtr = in;
    char* outPtr = out;
    std::size_t inLeft = 1, outLeft = sizeof out;
    std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) return {};
    return std::string(out, outPtr);
}

std::set<int> bytesOf(std::initializer_list<std::pair<int, int>> ranges, const std::set<int>& except) {
    std::set<int> bytes;
    for (auto [first, last] : ranges) {
        for (int b = first; b <= last; ++b) {
            if (except.count(b) == 0) bytes.insert(b);
        }
    }
    return bytes;
}

struct OracleCase {
    const char* name;
    void (mt::*preset)();
    const char* charset;
    std::set<int> bytes;  // the bytes that follow charset
};

void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }

const OracleCase kOracleCases[] = {
    {"Tos", &mt::SetTos, "CP437",
     bytesOf({{0x80, 0xAF}, {0xE0, 0xFF}}, {0x9E, 0xE4, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF9, 0xFC, 0xFE, 0xFF})},
    {"Pc", &mt::SetPc, "CP437", bytesOf({{0x80, 0xFF}}, {0xA9, 0xB7, 0xB8, 0xE6, 0xE8, 0xE9, 0xED, 0xEE, 0xF9, 0xFF})},
    // glibc's MACINTOSH has C6 as GREEK CAPITAL LETTER DELTA where Mac OS Roman has INCREMENT.
    {"Mac", &mt::SetMac, "MACINTOSH",
     bytesOf({{0x80, 0xFF}}, {0xA0, 0xB8, 0xCA, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE2, 0xE3,
                              0xE4, 0xF0, 0xF5, 0xF6, 0xF7, 0xF9, 0xFA, 0xFB, 0xFD, 0xFE, 0xFF, 0xC6})},
    // glibc's MAC-IS departs from the Icelandic Macintosh set at A0, DC, DD and E0;
    // the import tests check those letters by hand.
    {"MacIcelandic", &mt::SetMac, "MAC-IS", bytesOf({{0xDE, 0xDF}}, {})},
    {"Ansi", &mt::SetAnsi, "ISO-8859-1", bytesOf({{0x80, 0x80}, {0xA0, 0xFF}}, {})},
    {"AnsiWindows", &mt::SetAnsi, "WINDOWS-1252", bytesOf({{0xA0, 0xFF}}, {})},
    // The exact sets follow iconv on every byte but these: the five bytes
    // that code page 1252 leaves empty are read as ISO 8859-1 reads them,
    {"Cp1252", &mt::SetCp1252, "WINDOWS-1252", bytesOf({{0x80, 0xFF}}, {0x81, 0x8D, 0x8F, 0x90, 0x9D})},
    {"Cp1252Undefined", &mt::SetCp1252, "ISO-8859-1",
     bytesOf({{0x81, 0x81}, {0x8D, 0x8D}, {0x8F, 0x90}, {0x9D, 0x9D}}, {})},
    {"Latin9", &mt::SetLatin9, "ISO-8859-15", bytesOf({{0x80, 0xFF}}, {})},
    {"Cp850", &mt::SetCp850, "CP850", bytesOf({{0x80, 0xFF}}, {})},
    // and Mac OS Roman is Apple's, where glibc has Greek delta at C6 and
    // a private-use character of its own for the Apple logo at F0.
    {"MacRoman", &mt::SetMacRoman, "MACINTOSH", bytesOf({{0x80, 0xFF}}, {0xC6, 0xF0})},
};

class IconvOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(IconvOracle, PresetWritesWhatIconvReads) {
    const OracleCase& c = GetParam();
    ASSERT_FALSE(iconvByte(c.charset, 0x80).empty()) << "iconv has no " << c.charset;
    PreparedTable t;
    t.apply(c.preset);
    for (int b : c.bytes) {
        EXPECT_EQ(t.convert(std::string(1, static_cast<char>(b))), iconvByte(c.charset, b))
            << c.charset << " byte " << std::hex << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, IconvOracle, ::testing::ValuesIn(kOracleCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace glyfto::test
