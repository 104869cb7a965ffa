/*
 * Applies SetUpper and SetGFX to conversion tables and checks both the converted text and the
 * entries behind it. The table-driven cases start from a PreparedTable with busy options, so
 * leftovers of those options would show in the output. A MarkedTable then tells entries a filter
 * wrote from entries it left alone, which converted text cannot show.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/tables.h"

namespace glyfto::test {
namespace {

using Preset = void (mt::*)();

// Both texts are std::string because some inputs hold a NUL and pass an explicit length, such as
// the 9 bytes of UpperKeepsControlBytes, whose NUL vanishes from the output.
struct FilterCase {
    const char* name;
    Preset filter;
    std::string in;
    std::string out;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const FilterCase kFilterCases[] = {
    {"UpperGerman", &mt::SetUpper, "Gr\xC3\xBC\xC3\x9F" "e, Stra\xC3\x9F" "e", "GR\xC3\x9CSSE, STRASSE"},
    {"UpperCapitalsStay", &mt::SetUpper, "\xC3\x84\xC3\x96\xC3\x9C", "\xC3\x84\xC3\x96\xC3\x9C"},
    {"UpperEveryLetterAndUmlaut", &mt::SetUpper, "abcdefghijklmnopqrstuvwxyz \xC3\xA4\xC3\xB6\xC3\xBC `{",
     "ABCDEFGHIJKLMNOPQRSTUVWXYZ \xC3\x84\xC3\x96\xC3\x9C `{"},
    {"UpperLosesLeadByte", &mt::SetUpper, "\xC3\xA9", "\xA9"},
    {"UpperTradeMarkCentCircumflex", &mt::SetUpper, "\xE2\x84\xA2\xC2\xA2\xC3\xA2", "(TM)(TM)(TM)"},
    {"UpperQuoteAndEuro", &mt::SetUpper, "\xE2\x80\x9C\xE2\x82\xAC", "\xC3\x9C\xAC"},
    {"UpperOtherScripts", &mt::SetUpper, "\xCE\xB1\xD0\xB4", "\xCE\xB1\xD0\xB4"},
    {"UpperGreekTau", &mt::SetUpper, "\xCE\xA4", "\xCE\xC3\x84"},
    {"UpperKeepsControlBytes", &mt::SetUpper, std::string("a\tb\r\nc\x01\0d", 9), "A\tB\r\nC\x01" "D"},
    {"GfxCopy", &mt::SetGFX, std::string("\0A\xFF\r\n\xFE", 6), "A\xFE\r\n\xFE"},
    {"GfxKeepsTabsAndLineEnds", &mt::SetGFX, "\t\r\x1B\x7F\x80", "\t\r\x1B\x7F\x80"},
};
// clang-format on

class Filter : public ::testing::TestWithParam<FilterCase> {};

// The filters start from a table whose options and line ends would change
// every control byte, and must undo all of it.
TEST_P(Filter, ConvertsRegardlessOfOptionsAndLineEnds) {
    const FilterCase& c = GetParam();
    PreparedTable t(2, BusyOptions());
    t.apply(c.filter);
    EXPECT_EQ(t.convert(c.in), c.out);
}

INSTANTIATE_TEST_SUITE_P(Filters, Filter, ::testing::ValuesIn(kFilterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Filters, CopyEveryEntryWithoutSkipAndSetTheirSuffix) {
    for (auto [filter, suffix] : {std::pair{&mt::SetUpper, "U"}, std::pair{&mt::SetGFX, "G"}}) {
        MarkedTable marked;
        marked.apply(filter);
        for (int i = 0; i < mt::kTableSize; ++i) {
            EXPECT_TRUE(marked.textChanged(i)) << suffix << " entry " << i;
            // The conditional binds last: 1 is expected for E2 under SetUpper, else 0. That skip
            // swallows the byte after E2, so E2 84 A2 loses 84 and gives the (TM) of entry A2.
            EXPECT_EQ(marked.table[i].getb(), i == 0xE2 && filter == &mt::SetUpper ? 1 : 0) << suffix << " " << i;
        }
        EXPECT_STREQ(marked.table[0].text(), "");
        EXPECT_STREQ(marked.table[256].text(), "");
        EXPECT_STREQ(marked.table[0].suffix(), suffix);
    }
}

TEST(Filters, GfxWritesEveryByteButFFAsItself) {
    PreparedTable t(1, BusyOptions());
    t.apply(&mt::SetGFX);
    // Starts at 1 because entry 0 has an empty text, which could not equal a one-byte string
    // holding NUL.
    for (int b = 1; b < 0xFF; ++b) EXPECT_EQ(t.table[b].text(), std::string(1, static_cast<char>(b))) << b;
    EXPECT_STREQ(t.table[0xFF].text(), "\xFE");
}

}  // namespace
}  // namespace glyfto::test
