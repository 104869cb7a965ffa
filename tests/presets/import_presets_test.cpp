/*
 * Checks the import presets from two sides: which table entries each one writes, and what text
 * given bytes come out as. A preset is a member function called on entry 0 of a table, from where
 * it reaches the others. The entry tests apply it to a table of markers, or to one of two tables
 * prepared alike, and look for differences; the byte and text tests read input through a prepared
 * table with convert. PreparedTable clears the table and sets the line ends in its constructor, so
 * a preset comes after both.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <set>
#include <string>

#include "support/tables.h"

namespace glyfto::test {
namespace {

using Preset = void (mt::*)();

// Both ends belong to the range, so range(0xC2, 0xDC) holds 27 bytes; a first above last gives an
// empty set.
std::set<int> range(int first, int last) {
    std::set<int> bytes;
    for (int b = first; b <= last; ++b) bytes.insert(b);
    return bytes;
}

std::set<int> without(std::set<int> bytes, const std::set<int>& left) {
    for (int b : left) bytes.erase(b);
    return bytes;
}

// The expected entries are stated twice, as a count and as a set, and each is compared with what
// the preset wrote, so a slip in building the set shows against the count.
struct PresetEntries {
    const char* name;
    Preset preset;
    std::size_t count;  // how many entries the character set's list names
    std::set<int> set;  // exactly the entries the preset writes
};

void PrintTo(const PresetEntries& c, std::ostream* os) { *os << c.name; }

// Of the 128 bytes from 0x80 to 0xFF, 33 are taken out: the 27 from 0xC2 to 0xDC and six single
// ones. The 95 left and the six entries below 0x80 make the 101 given as the count.
std::set<int> tosEntries() {
    std::set<int> high = range(0xC2, 0xDC);
    high.insert({0xB2, 0xB3, 0xEB, 0xEC, 0xEE, 0xFC});
    std::set<int> set = without(range(0x80, 0xFF), high);
    set.insert({0x01, 0x02, 0x03, 0x04, 0x0B, 0x7F});
    return set;
}

// Count and set must change together. Pc leaves out one of the 128 high bytes, which gives 127;
// Mac leaves out 16, which gives 112; Ansi has the 96 from 0xA0 up and three below, which gives
// 99.
const PresetEntries kPresetEntries[] = {
    {"Tos", &mt::SetTos, 101, tosEntries()},
    {"Pc", &mt::SetPc, 127, without(range(0x80, 0xFF), {0xEE})},
    {"Mac", &mt::SetMac, 112,
     without(range(0x80, 0xFF),
             {0xB8, 0xCA, 0xD9, 0xDA, 0xE2, 0xE3, 0xE4, 0xF0, 0xF5, 0xF6, 0xF7, 0xF9, 0xFA, 0xFD, 0xFE, 0xFF})},
    {"Ansi", &mt::SetAnsi, 99,
     [] {
         std::set<int> set = range(0xA0, 0xFF);
         set.insert({0x80, 0x92, 0x94});
         return set;
     }()},
    {"Latex", &mt::SetLatex, 2, {0xB7, 0xFF}},
};

class ImportPresetEntries : public ::testing::TestWithParam<PresetEntries> {};

// An entry counts as written once its text is no longer the marker, so an empty text, such as the
// one LaTeX gives 0xFF, counts too. The loop covers the whole table, so a stray write to an ASCII
// entry also shows.
TEST_P(ImportPresetEntries, WritesExactlyItsEntriesAndNoSkipCount) {
    const PresetEntries& p = GetParam();
    MarkedTable marked;
    marked.apply(p.preset);
    std::set<int> changed;
    for (int i = 0; i < mt::kTableSize; ++i) {
        if (marked.textChanged(i)) changed.insert(i);
        EXPECT_EQ(marked.table[i].getb(), MarkedTable::kMarkSkip) << "entry " << i;
    }
    EXPECT_EQ(changed.size(), p.count);
    EXPECT_EQ(changed, p.set);
    // The suffix is not the preset's to change: this table had no line-end setting and must show
    // n/a, while the next test prepares its tables with setting 2 and expects -N.
    EXPECT_STREQ(marked.table[0].suffix(), "n/a");
}

// Both tables are prepared alike and one gets the preset, so a difference outside the preset's set
// is the preset's doing. A preset that reset the tab, NUL or line-end entries would show here.
TEST_P(ImportPresetEntries, KeepsOptionsAndLineEndsOfTheBytesItLeavesAlone) {
    PreparedTable before(2, BusyOptions());
    PreparedTable after(2, BusyOptions());
    after.apply(GetParam().preset);
    for (int i = 0; i < mt::kTableSize; ++i) {
        if (GetParam().set.count(i) != 0) continue;
        EXPECT_STREQ(after.table[i].text(), before.table[i].text()) << "entry " << i;
    }
    EXPECT_STREQ(after.table[0].suffix(), "-N");
}

INSTANTIATE_TEST_SUITE_P(Presets, ImportPresetEntries, ::testing::ValuesIn(kPresetEntries),
                         [](const auto& info) { return std::string(info.param.name); });

struct ByteCase {
    const char* preset_name;
    Preset preset;
    int byte;
    const char* written;  // empty: dropped; the byte itself: left alone
};

void PrintTo(const ByteCase& c, std::ostream* os) { *os << c.preset_name << " " << std::hex << c.byte; }

// clang-format off
const ByteCase kByteCases[] = {
    // TOS: the German letters, both sharp s, its own letters and signs, the exceptions.
    {"Tos", &mt::SetTos, 0x84, "\xC3\xA4"}, {"Tos", &mt::SetTos, 0x94, "\xC3\xB6"},
    {"Tos", &mt::SetTos, 0x81, "\xC3\xBC"}, {"Tos", &mt::SetTos, 0x8E, "\xC3\x84"},
    {"Tos", &mt::SetTos, 0x99, "\xC3\x96"}, {"Tos", &mt::SetTos, 0x9A, "\xC3\x9C"},
    {"Tos", &mt::SetTos, 0x9E, "\xC3\x9F"}, {"Tos", &mt::SetTos, 0xE1, "\xC3\x9F"},
    {"Tos", &mt::SetTos, 0x01, "\xE2\x86\x91"}, {"Tos", &mt::SetTos, 0x02, "\xE2\x86\x93"},
    {"Tos", &mt::SetTos, 0x03, "\xE2\x86\x92"}, {"Tos", &mt::SetTos, 0x04, "\xE2\x86\x90"},
    {"Tos", &mt::SetTos, 0x0B, "\xE2\x99\xAA"}, {"Tos", &mt::SetTos, 0x7F, "\xE2\x88\x86"},
    {"Tos", &mt::SetTos, 0xB0, "\xC3\xA3"}, {"Tos", &mt::SetTos, 0xB1, "\xC3\xB5"},
    {"Tos", &mt::SetTos, 0xB4, "\xC5\x93"}, {"Tos", &mt::SetTos, 0xB5, "\xC5\x92"},
    {"Tos", &mt::SetTos, 0xB6, "\xC3\x80"}, {"Tos", &mt::SetTos, 0xB7, "\xC3\x83"},
    {"Tos", &mt::SetTos, 0xB8, "\xC3\x95"}, {"Tos", &mt::SetTos, 0xB9, "\xC2\xA8"},
    {"Tos", &mt::SetTos, 0xBA, "\xC2\xB4"}, {"Tos", &mt::SetTos, 0xBB, "\xE2\x80\xA0"},
    {"Tos", &mt::SetTos, 0xBC, "\xC2\xB6"}, {"Tos", &mt::SetTos, 0xBD, "\xC2\xA9"},
    {"Tos", &mt::SetTos, 0xBE, "\xC2\xAE"}, {"Tos", &mt::SetTos, 0xBF, "\xE2\x84\xA2"},
    {"Tos", &mt::SetTos, 0xC0, "\xC4\xB3"}, {"Tos", &mt::SetTos, 0xC1, "\xC4\xB2"},
    {"Tos", &mt::SetTos, 0xDD, "\xC2\xA7"}, {"Tos", &mt::SetTos, 0xDE, "^"},
    {"Tos", &mt::SetTos, 0xDF, "\xE2\x88\x9E"}, {"Tos", &mt::SetTos, 0xE4, "\xE2\x88\x91"},
    {"Tos", &mt::SetTos, 0xE6, "\xC2\xB5"}, {"Tos", &mt::SetTos, 0xED, "\xC3\x98"},
    {"Tos", &mt::SetTos, 0xEF, "\xE2\x88\x8F"}, {"Tos", &mt::SetTos, 0xF9, "\xE2\x80\xA2"},
    {"Tos", &mt::SetTos, 0xFE, "\xC2\xB3"}, {"Tos", &mt::SetTos, 0xFF, "\xC2\xAF"},
    {"Tos", &mt::SetTos, 0xC2, "\xC2"}, {"Tos", &mt::SetTos, 0xDC, "\xDC"},
    {"Tos", &mt::SetTos, 0xB2, "\xB2"}, {"Tos", &mt::SetTos, 0xEB, "\xEB"},
    {"Tos", &mt::SetTos, 0xFC, "\xFC"}, {"Tos", &mt::SetTos, 0x05, ""},
    // PC: the German letters and the ten places that differ from code page 437.
    {"Pc", &mt::SetPc, 0x84, "\xC3\xA4"}, {"Pc", &mt::SetPc, 0x94, "\xC3\xB6"},
    {"Pc", &mt::SetPc, 0x81, "\xC3\xBC"}, {"Pc", &mt::SetPc, 0x8E, "\xC3\x84"},
    {"Pc", &mt::SetPc, 0x99, "\xC3\x96"}, {"Pc", &mt::SetPc, 0x9A, "\xC3\x9C"},
    {"Pc", &mt::SetPc, 0xE1, "\xC3\x9F"}, {"Pc", &mt::SetPc, 0x9E, "\xE2\x82\xA7"},
    {"Pc", &mt::SetPc, 0xA9, "\xC2\xAE"}, {"Pc", &mt::SetPc, 0xB7, "\xC2\xB7"},
    {"Pc", &mt::SetPc, 0xB8, "\xC2\xA9"}, {"Pc", &mt::SetPc, 0xE6, "\xCE\xBC"},
    {"Pc", &mt::SetPc, 0xE8, "\xCE\xBE"}, {"Pc", &mt::SetPc, 0xE9, "\xCE\xB8"},
    {"Pc", &mt::SetPc, 0xED, "\xC3\x98"}, {"Pc", &mt::SetPc, 0xEE, "\xEE"},
    {"Pc", &mt::SetPc, 0xF9, "\xCB\x99"}, {"Pc", &mt::SetPc, 0xFF, "\xCB\x89"},
    {"Pc", &mt::SetPc, 0xFA, "\xC2\xB7"}, {"Pc", &mt::SetPc, 0xC4, "\xE2\x94\x80"},
    {"Pc", &mt::SetPc, 0xCD, "\xE2\x95\x90"},
    // Mac: the German letters, the Icelandic letters and the other 24 exceptions.
    {"Mac", &mt::SetMac, 0x8A, "\xC3\xA4"}, {"Mac", &mt::SetMac, 0x9A, "\xC3\xB6"},
    {"Mac", &mt::SetMac, 0x9F, "\xC3\xBC"}, {"Mac", &mt::SetMac, 0x80, "\xC3\x84"},
    {"Mac", &mt::SetMac, 0x85, "\xC3\x96"}, {"Mac", &mt::SetMac, 0x86, "\xC3\x9C"},
    {"Mac", &mt::SetMac, 0xA7, "\xC3\x9F"}, {"Mac", &mt::SetMac, 0xA1, "\xC2\xB0"},
    {"Mac", &mt::SetMac, 0xFB, "\xC2\xB0"}, {"Mac", &mt::SetMac, 0xDB, "\xC2\xA4"},
    {"Mac", &mt::SetMac, 0xA0, "\xC3\x9D"}, {"Mac", &mt::SetMac, 0xDC, "\xC3\x90"},
    {"Mac", &mt::SetMac, 0xDD, "\xC3\xB0"}, {"Mac", &mt::SetMac, 0xDE, "\xC3\x9E"},
    {"Mac", &mt::SetMac, 0xDF, "\xC3\xBE"}, {"Mac", &mt::SetMac, 0xE0, "\xC3\xBD"},
    {"Mac", &mt::SetMac, 0xC6, "\xE2\x88\x86"}, {"Mac", &mt::SetMac, 0xCA, "\xCA"},
    {"Mac", &mt::SetMac, 0xF0, "\xF0"}, {"Mac", &mt::SetMac, 0xFF, "\xFF"},
    {"Mac", &mt::SetMac, 0x0D, ""},
    // ANSI: the German letters and the three bytes it sets below A0.
    {"Ansi", &mt::SetAnsi, 0xE4, "\xC3\xA4"}, {"Ansi", &mt::SetAnsi, 0xF6, "\xC3\xB6"},
    {"Ansi", &mt::SetAnsi, 0xFC, "\xC3\xBC"}, {"Ansi", &mt::SetAnsi, 0xC4, "\xC3\x84"},
    {"Ansi", &mt::SetAnsi, 0xD6, "\xC3\x96"}, {"Ansi", &mt::SetAnsi, 0xDC, "\xC3\x9C"},
    {"Ansi", &mt::SetAnsi, 0xDF, "\xC3\x9F"}, {"Ansi", &mt::SetAnsi, 0x80, "\xC2\x80"},
    {"Ansi", &mt::SetAnsi, 0x92, "\xC2\xB4"}, {"Ansi", &mt::SetAnsi, 0x94, "\""},
    {"Ansi", &mt::SetAnsi, 0x91, "\x91"}, {"Ansi", &mt::SetAnsi, 0x93, "\x93"},
    {"Ansi", &mt::SetAnsi, 0xA0, "\xC2\xA0"}, {"Ansi", &mt::SetAnsi, 0xAD, "\xC2\xAD"},
    {"Ansi", &mt::SetAnsi, 0xFF, "\xC3\xBF"},
    // LaTeX: the degree sign, the dropped FF, and a raw 8-bit byte left alone.
    {"Latex", &mt::SetLatex, 0xB7, "\xC2\xB0"}, {"Latex", &mt::SetLatex, 0xFF, ""},
    {"Latex", &mt::SetLatex, 0xE4, "\xE4"},
    // The exact sets where iconv cannot be the judge, and where they differ from the presets above.
    {"MacRoman", &mt::SetMacRoman, 0xC6, "\xE2\x88\x86"}, {"MacRoman", &mt::SetMacRoman, 0xF0, "\xEF\xA3\xBF"},
    {"MacRoman", &mt::SetMacRoman, 0xA0, "\xE2\x80\xA0"}, {"MacRoman", &mt::SetMacRoman, 0xCA, "\xC2\xA0"},
    {"MacRoman", &mt::SetMacRoman, 0xDB, "\xE2\x82\xAC"}, {"MacRoman", &mt::SetMacRoman, 0x0D, ""},
    {"Cp1252", &mt::SetCp1252, 0x80, "\xE2\x82\xAC"}, {"Cp1252", &mt::SetCp1252, 0x93, "\xE2\x80\x9C"},
    {"Cp1252", &mt::SetCp1252, 0x94, "\xE2\x80\x9D"}, {"Cp1252", &mt::SetCp1252, 0x81, "\xC2\x81"},
    {"Latin9", &mt::SetLatin9, 0xA4, "\xE2\x82\xAC"}, {"Latin9", &mt::SetLatin9, 0xE4, "\xC3\xA4"},
    {"Cp850", &mt::SetCp850, 0x9B, "\xC3\xB8"}, {"Cp850", &mt::SetCp850, 0xE1, "\xC3\x9F"},
};
// clang-format on

class ImportPresetBytes : public ::testing::TestWithParam<ByteCase> {};

// A byte the preset leaves alone shows what Clear and line-end setting 1 put in its entry, which
// is why 0x0D under Mac is expected to be empty. With one byte of input a skip count has nothing
// to swallow, so only the entry's text is tested.
TEST_P(ImportPresetBytes, WritesTheCharacterOfTheByte) {
    const ByteCase& c = GetParam();
    PreparedTable t;
    t.apply(c.preset);
    EXPECT_EQ(t.convert(std::string(1, static_cast<char>(c.byte))), c.written);
}

INSTANTIATE_TEST_SUITE_P(Presets, ImportPresetBytes, ::testing::ValuesIn(kByteCases), [](const auto& info) {
    char name[32];
    // Gives names such as Tos_84 and Tos_01. GoogleTest refuses duplicate names, so a preset and
    // byte may be listed only once, and a preset name must be short enough that the byte still
    // fits in the buffer.
    std::snprintf(name, sizeof name, "%s_%02X", info.param.preset_name, info.param.byte);
    return std::string(name);
});

TEST(ImportPresetText, ConvertsEveryByteOnItsOwn) {
    PreparedTable tos;
    tos.apply(&mt::SetTos);
    EXPECT_EQ(tos.convert("\x84\x84"), "\xC3\xA4\xC3\xA4");
    // The literal is split because a hex escape takes in every hex digit after it, and b is one.
    // 0xC5 and 0xEB are not among the TOS entries and come out as they went in.
    EXPECT_EQ(tos.convert("a\xC5"
                          "b\xEB\x84"),
              "a\xC5"
              "b\xEB\xC3\xA4");

    PreparedTable latex;
    latex.apply(&mt::SetLatex);
    EXPECT_EQ(latex.convert("a\xFF"
                            "b\xB7"),
              "ab\xC2\xB0");
}

TEST(ImportPresetText, LeavesAsciiToTheLineEndTabAndNulSettings) {
    Options options;
    options.anz_tab = 2;
    constexpr char kAscii[] = "Plain text\twith tab\r\nand\0NUL\x05.\r\n";
    // The length is passed because the text holds a NUL byte, at which a string built from the
    // pointer alone would end. The text also avoids 0x01 to 0x04, 0x0B and 0x7F, which the TOS
    // preset does write.
    const std::string ascii(kAscii, sizeof kAscii - 1);
    for (Preset preset : {&mt::SetTos, &mt::SetPc, &mt::SetMac, &mt::SetAnsi, &mt::SetLatex}) {
        // With these settings the result is the same under all five presets: the tab becomes two
        // spaces, each CR LF one line feed, and the NUL and 0x05 vanish.
        PreparedTable t(3, options);
        t.apply(preset);
        EXPECT_EQ(t.convert(ascii), "Plain text  with tab\nandNUL.\n");
    }
    // Line-end setting 2 turns a lone CR into a line feed, and the Mac preset must leave that
    // entry as it is.
    PreparedTable mac(2);
    mac.apply(&mt::SetMac);
    EXPECT_EQ(mac.convert("a\rb\r"), "a\nb\n");
}

}  // namespace
}  // namespace glyfto::test
