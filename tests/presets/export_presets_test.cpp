#include <gtest/gtest.h>

#include <iconv.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/tables.h"

namespace glyfto::test {
namespace {

using Preset = void (mt::*)();

// One character (UTF-8) in the 8-bit set charset as iconv writes it, or
// empty when iconv cannot write it as one byte.
std::string iconvTo(const char* charset, const std::string& utf8) {
    iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string in = utf8;
    char out[8];
    char* inPtr = in.data();
    char* outPtr = out;
    std::size_t inLeft = in.size(), outLeft = sizeof out;
    std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1) || outPtr - out != 1) return {};
    return std::string(out, outPtr);
}

// The byte that an import preset reads back as the character, or empty.
std::string readBackBy(Preset importPreset, const std::string& utf8) {
    PreparedTable back;
    back.apply(importPreset);
    for (int b = 0x80; b < 0x100; ++b) {
        const std::string byte(1, static_cast<char>(b));
        if (back.convert(byte) == utf8) return byte;
    }
    return {};
}

struct Entry {
    std::string text;
    int skip = 0;
};

const std::string kOmega = "\xCE\xA9";

// An export column. The characters it writes as the target set has them are
// checked against that set: iconv's table where the set is a published one,
// else the set's import preset read backwards. Only the entries where the
// design sets something of its own (line ends, lead bytes, the signs it
// writes differently) are spelled out.
struct Column {
    const char* name;
    Preset preset;
    const char* suffix;
    const char* charset;                       // iconv's name of the target set, or null
    Preset importPreset;                       // without a charset: the set's import preset, or null
    std::vector<std::string> asTheSetHasThem;  // UTF-8 characters; Omega stands for lead byte CE
    std::map<int, Entry> own;

    std::string targetByte(const std::string& utf8) const {
        return charset != nullptr ? iconvTo(charset, utf8) : readBackBy(importPreset, utf8);
    }

    // Every entry the preset writes, with what it writes there.
    std::map<int, Entry> entries() const {
        std::map<int, Entry> all = own;
        for (const std::string& ch : asTheSetHasThem) {
            if (ch == kOmega) all[0xCE] = {targetByte(ch), 1};  // every Greek character, by its lead byte
            else all[static_cast<unsigned char>(ch.back())] = {targetByte(ch)};
        }
        return all;
    }
};

void PrintTo(const Column& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kUmlautsAndSharpS = {
    "\xC3\x84", "\xC3\x96", "\xC3\x9C", "\xC3\xA4", "\xC3\xB6", "\xC3\xBC", "\xC3\x9F",
};

std::vector<std::string> withUmlauts(std::initializer_list<std::string> more) {
    std::vector<std::string> all = kUmlautsAndSharpS;
    all.insert(all.end(), more);
    return all;
}

const std::map<int, Entry> kLeadBytes = {{0xC2, {""}}, {0xC3, {""}}};

std::map<int, Entry> leadBytesAnd(std::map<int, Entry> more) {
    more.insert(kLeadBytes.begin(), kLeadBytes.end());
    return more;
}

// clang-format off
const Column kColumns[] = {
    // TOS is in no iconv: its bytes are those that the TOS import reads back.
    {"Tos", &mt::SetBe2Tos, "T", nullptr, &mt::SetTos,
     withUmlauts({"\xC3\x98", "\xC2\xA9", "\xC2\xAE", "\xE2\x84\xA2", "\xC2\xB0", "\xC2\xB7", "\xC2\xBD",
                 "\xC2\xB5", kOmega}),
     leadBytesAnd({{0x0A, {"\r\n"}}, {0xE2, {"", 1}}, {0xB4, {"'"}}})},
    // Mac OS Roman, but ° as FB (ring above) and · as A5 (bullet).
    {"Mac", &mt::SetBe2Mac, "M", "MACINTOSH", nullptr,
     withUmlauts({"\xC3\x98", "\xC2\xAE", "\xE2\x84\xA2", kOmega}),
     leadBytesAnd({{0x0A, {"\r"}}, {0xE2, {"", 1}}, {0xB0, {"\xFB"}}, {0xB7, {"\xA5"}}, {0xB4, {"'"}}})},
    // Code page 850, but Ø as ED and · as B7, which the PC import reads back.
    {"Pc", &mt::SetBe2Pc, "P", "CP850", nullptr,
     withUmlauts({"\xC2\xA9", "\xC2\xAE", "\xC2\xB0"}),
     leadBytesAnd({{0x0A, {"\r\n"}}, {0x98, {"\xED"}}, {0xB7, {"\xB7"}}, {0xB4, {"'"}}, {0xFF, {""}}})},
    // Code page 1252; Omega and the trade mark sign as texts, ´ as 92.
    {"Ansi", &mt::SetBe2Ansi, "A", "WINDOWS-1252", nullptr,
     withUmlauts({"\xC3\x98"}),
     leadBytesAnd({{0x0A, {"\r\n"}}, {0xE2, {"", 1}}, {0xCE, {"Ohm", 1}}, {0xA2, {"(TM)"}}, {0xB4, {"\x92"}}})},
    // No character set: every entry is the design's own.
    {"Html", &mt::SetBe2Html, ".html", nullptr, nullptr, {},
     {{0xC2, {""}}, {0xC3, {""}}, {0xE2, {"", 1}}, {0xCE, {"Ohm", 1}},
      {0xA4, {"&auml;"}}, {0xB6, {"&ouml;"}}, {0xBC, {"&uuml;"}}, {0x84, {"&Auml;"}},
      {0x96, {"&Ouml;"}}, {0x9C, {"&Uuml;"}}, {0x9F, {"&szlig;"}}, {0x98, {"&#216;"}},
      {0xA7, {"&#167;"}}, {0xA9, {"&#169;"}}, {0xAE, {"&#174;"}}, {0xA2, {"&#153;"}},
      {0xB0, {"&#176;"}}, {0xB5, {"&#181;"}}, {0xB7, {"&#183;"}}, {0xBD, {"&#189;"}},
      {0xB4, {"&#146;"}}}},
    {"SevenBit", &mt::SetBe27bit, "7", nullptr, nullptr, {},
     {{0xC2, {""}}, {0xC3, {""}}, {0xE2, {"", 1}}, {0xCE, {"Ohm", 1}},
      {0xA4, {"ae"}}, {0xB6, {"oe"}}, {0xBC, {"ue"}}, {0x84, {"Ae"}}, {0x96, {"Oe"}},
      {0x9C, {"Ue"}}, {0x9F, {"ss"}}, {0x98, {"Durchm."}}, {0xA9, {"(c)"}}, {0xAE, {"(R)"}},
      {0xA2, {"(TM)"}}, {0xB0, {"*"}}, {0xB5, {"micro"}}, {0xB4, {"'"}}}},
    {"AddNL", &mt::SetAddNL, "a", nullptr, nullptr, {}, {{0x0A, {" \n"}}, {0x0D, {" \r"}}}},
};
// clang-format on

class ExportColumn : public ::testing::TestWithParam<Column> {};

TEST_P(ExportColumn, TheTargetSetKnowsEveryCharacterOfTheColumn) {
    const Column& c = GetParam();
    if (c.charset != nullptr) {
        ASSERT_FALSE(iconvTo(c.charset, "\xC3\xA4").empty()) << "iconv has no " << c.charset;
    }
    for (const std::string& ch : c.asTheSetHasThem) EXPECT_EQ(c.targetByte(ch).size(), 1u) << ch;
}

TEST_P(ExportColumn, WritesExactlyItsEntries) {
    const Column& c = GetParam();
    const std::map<int, Entry> entries = c.entries();
    MarkedTable marked;
    marked.apply(c.preset);
    for (int i = 0; i < mt::kTableSize; ++i) {
        auto it = entries.find(i);
        if (it == entries.end()) {
            EXPECT_FALSE(marked.textChanged(i)) << "entry " << i << " became " << marked.table[i].text();
            EXPECT_EQ(marked.table[i].getb(), MarkedTable::kMarkSkip) << "entry " << i;
        } else {
            EXPECT_EQ(marked.table[i].text(), it->second.text) << "entry " << std::hex << i;
        }
    }
    EXPECT_STREQ(marked.table[0].suffix(), c.suffix);
}

TEST_P(ExportColumn, SetsSkipCountsOnAPreparedTable) {
    const Column& c = GetParam();
    const std::map<int, Entry> entries = c.entries();
    PreparedTable t;
    t.apply(c.preset);
    for (int i = 0; i < mt::kTableSize; ++i) {
        auto it = entries.find(i);
        EXPECT_EQ(t.table[i].getb(), it == entries.end() ? 0 : it->second.skip) << "entry " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, ExportColumn, ::testing::ValuesIn(kColumns),
                         [](const auto& info) { return std::string(info.param.name); });

// After lead byte C2 a continuation byte is the character's own number, which
// is its byte in code page 1252: every sign from A0 to BF whose byte has no
// entry of its own comes out right without one.
TEST(ExportAnsi, SignsWithoutEntriesComeOutAsCodePage1252) {
    PreparedTable t;
    t.apply(&mt::SetBe2Ansi);
    const std::map<int, Entry> entries = kColumns[3].entries();
    int checked = 0;
    for (int ch = 0xA0; ch <= 0xBF; ++ch) {
        if (entries.count(ch) != 0) continue;
        const std::string utf8 = {'\xC2', static_cast<char>(ch)};
        EXPECT_EQ(t.convert(utf8), iconvTo("WINDOWS-1252", utf8)) << std::hex << ch;
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

struct TextCase {
    const char* name;
    Preset preset;
    std::string in;
    std::string out;
    int lineEnds = 1;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

const TextCase kTextCases[] = {
    {"TosGruesse", &mt::SetBe2Tos,
     "Gr\xC3\xBC\xC3\x9F"
     "e",
     "Gr\x81\x9E"
     "e"},
    {"MacGruesse", &mt::SetBe2Mac,
     "Gr\xC3\xBC\xC3\x9F"
     "e",
     "Gr\x9F\xA7"
     "e"},
    {"PcGruesse", &mt::SetBe2Pc,
     "Gr\xC3\xBC\xC3\x9F"
     "e",
     "Gr\x81\xE1"
     "e"},
    {"AnsiGruesse", &mt::SetBe2Ansi,
     "Gr\xC3\xBC\xC3\x9F"
     "e",
     "Gr\xFC\xDF"
     "e"},
    {"HtmlGruesse", &mt::SetBe2Html,
     "Gr\xC3\xBC\xC3\x9F"
     "e",
     "Gr&uuml;&szlig;e"},
    {"SevenBitGruesse", &mt::SetBe27bit,
     "Gr\xC3\xBC\xC3\x9F"
     "e",
     "Gruesse"},
    // A character after C3 shares the entry of the character 40 below it.
    {"TosEAcute", &mt::SetBe2Tos, "\xC3\xA9", "\xBD"},
    {"PcEAcute", &mt::SetBe2Pc, "\xC3\xA9", "\xB8"},
    {"MacEAcute", &mt::SetBe2Mac, "\xC3\xA9", "\xA9"},
    {"AnsiEAcute", &mt::SetBe2Ansi, "\xC3\xA9", "\xA9"},
    {"HtmlEAcute", &mt::SetBe2Html, "\xC3\xA9", "&#169;"},
    {"SevenBitEAcute", &mt::SetBe27bit, "\xC3\xA9", "(c)"},
    {"TosCurrencyQuarterPilcrowDivide", &mt::SetBe2Tos, "\xC2\xA4\xC2\xBC\xC2\xB6\xC3\xB7", "\x84\x81\x94\xFA"},
    {"HtmlCurrencyCedilla", &mt::SetBe2Html, "\xC2\xA4\xC3\xA7", "&auml;&#167;"},
    {"SevenBitCurrencyCedilla", &mt::SetBe27bit, "\xC2\xA4\xC3\xA7", "ae\xA7"},
    // Three-byte characters are looked up by their last byte.
    {"TosTradeMark", &mt::SetBe2Tos, "\xE2\x84\xA2", "\xBF"},
    {"MacTradeMark", &mt::SetBe2Mac, "\xE2\x84\xA2", "\xAA"},
    {"AnsiTradeMark", &mt::SetBe2Ansi, "\xE2\x84\xA2", "(TM)"},
    {"PcTradeMarkBytewise", &mt::SetBe2Pc, "\xE2\x84\xA2", "\xE2\x8E\xA2"},
    {"TosEuro", &mt::SetBe2Tos, "\xE2\x82\xAC", "\xAC"},
    {"MacEuro", &mt::SetBe2Mac, "\xE2\x82\xAC", "\xAC"},
    {"AnsiEuro", &mt::SetBe2Ansi, "\xE2\x82\xAC", "\xAC"},
    {"HtmlEuro", &mt::SetBe2Html, "\xE2\x82\xAC", "\xAC"},
    {"TosQuote", &mt::SetBe2Tos, "\xE2\x80\x9C", "\x9A"},
    {"MacQuote", &mt::SetBe2Mac, "\xE2\x80\x9C", "\x86"},
    {"AnsiQuote", &mt::SetBe2Ansi, "\xE2\x80\x9C", "\xDC"},
    {"HtmlQuote", &mt::SetBe2Html, "\xE2\x80\x9C", "&Uuml;"},
    {"SevenBitQuote", &mt::SetBe27bit, "\xE2\x80\x9C", "Ue"},
    // Every Greek character becomes the replacement of omega.
    {"TosGreek", &mt::SetBe2Tos, "\xCE\x94\xCE\xBC", "\xEA\xEA"},
    {"MacGreek", &mt::SetBe2Mac, "\xCE\x94\xCE\xBC", "\xBD\xBD"},
    {"AnsiGreek", &mt::SetBe2Ansi, "\xCE\x94\xCE\xBC", "OhmOhm"},
    {"PcGreekBytewise", &mt::SetBe2Pc, "\xCE\x94\xCE\xB5", "\xCE\x94\xCE\xB5"},
    // Without a Greek rule the second byte of mu meets the entry of u umlaut.
    {"PcMuMeetsUmlautEntry", &mt::SetBe2Pc, "\xCE\xBC", "\xCE\x81"},
    {"HtmlGreek", &mt::SetBe2Html, "\xCE\xBC", "Ohm"},
    // A stray lead byte consumes whatever follows it.
    {"TosStrayE2", &mt::SetBe2Tos, "a\xE2\nb", "ab"},
    {"AnsiStrayCE", &mt::SetBe2Ansi, "a\xCE\nb", "aOhmb"},
    // Four-byte and other multi-byte characters go byte by byte.
    {"TosFourByte", &mt::SetBe2Tos, "\xF0\x9F\x98\x80", "\xF0\x9E\xED\x80"},
    {"TosCyrillic", &mt::SetBe2Tos, "\xD1\x84", "\xD1\x8E"},
    {"SevenBitFourByte", &mt::SetBe27bit, "\xF0\x9F\x98\x80", "\xF0ssDurchm.\x80"},
    {"SevenBitUnlisted", &mt::SetBe27bit, "\xC2\xA7\xC2\xB7\xC2\xBD", "\xA7\xB7\xBD"},
    {"HtmlMarkup", &mt::SetBe2Html, "<a href=\"x\">&</a>", "<a href=\"x\">&</a>"},
    {"PcDropsFF", &mt::SetBe2Pc,
     "a\xFF"
     "b",
     "ab"},
    // Line ends: the target's own, except that lone carriage returns become line feeds.
    {"TosCrLf", &mt::SetBe2Tos, "a\r\nb\r\n", "a\r\nb\r\n", 3},
    {"MacCrLf", &mt::SetBe2Mac, "a\r\nb\r\n", "a\rb\r", 3},
    {"PcLf", &mt::SetBe2Pc, "a\nb\n", "a\r\nb\r\n", 1},
    {"AnsiLf", &mt::SetBe2Ansi, "a\nb\n", "a\r\nb\r\n", 1},
    {"MacCr", &mt::SetBe2Mac, "a\rb\r", "a\nb\n", 2},
    {"TosCr", &mt::SetBe2Tos, "a\rb\r", "a\nb\n", 2},
    {"HtmlCrLf", &mt::SetBe2Html, "a\r\nb", "a\nb", 3},
    {"AddNLLf", &mt::SetAddNL, "a\nb\n", "a \nb \n", 1},
    {"AddNLCrLf", &mt::SetAddNL, "a\r\nb\r\n", "a \r \nb \r \n", 3},
    {"AddNLCr", &mt::SetAddNL, "a\rb\r", "a \rb \r", 2},
    {"AddNLLeaves8Bit", &mt::SetAddNL, "\x84\xC3\xA4\n", "\x84\xC3\xA4 \n", 1},
};

class ExportText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ExportText, ConvertsAsTheTableSays) {
    const TextCase& c = GetParam();
    PreparedTable t(c.lineEnds);
    t.apply(c.preset);
    EXPECT_EQ(t.convert(c.in), c.out);
}

INSTANTIATE_TEST_SUITE_P(Presets, ExportText, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RoundTrip {
    const char* name;
    Preset exportPreset;
    Preset importPreset;
    std::map<std::string, std::string> characters;  // UTF-8 in, UTF-8 read back
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

const std::map<std::string, std::string> kUmlauts = {
    {"\xC3\x84", "\xC3\x84"}, {"\xC3\x96", "\xC3\x96"}, {"\xC3\x9C", "\xC3\x9C"}, {"\xC3\xA4", "\xC3\xA4"},
    {"\xC3\xB6", "\xC3\xB6"}, {"\xC3\xBC", "\xC3\xBC"}, {"\xC3\x9F", "\xC3\x9F"}, {"\xC3\x98", "\xC3\x98"},
};

std::map<std::string, std::string> umlautsAnd(std::map<std::string, std::string> more) {
    more.insert(kUmlauts.begin(), kUmlauts.end());
    return more;
}

const RoundTrip kRoundTrips[] = {
    // Every TOS byte reads back as its character; the acute accent was written as an apostrophe.
    {"Tos", &mt::SetBe2Tos, &mt::SetTos,
     umlautsAnd({{"\xC2\xA9", "\xC2\xA9"},
                 {"\xC2\xAE", "\xC2\xAE"},
                 {"\xE2\x84\xA2", "\xE2\x84\xA2"},
                 {"\xC2\xB0", "\xC2\xB0"},
                 {"\xC2\xB7", "\xC2\xB7"},
                 {"\xC2\xBD", "\xC2\xBD"},
                 {"\xC2\xB5", "\xC2\xB5"},
                 {"\xCE\xA9", "\xCE\xA9"},
                 {"\xC2\xB4", "'"}})},
    // Mac writes the ring above for the degree sign and the bullet for the middle dot.
    {"Mac", &mt::SetBe2Mac, &mt::SetMac,
     umlautsAnd({{"\xC2\xAE", "\xC2\xAE"},
                 {"\xE2\x84\xA2", "\xE2\x84\xA2"},
                 {"\xCE\xA9", "\xCE\xA9"},
                 {"\xC2\xB0", "\xC2\xB0"},
                 {"\xC2\xB7", "\xE2\x80\xA2"}})},
    {"Pc", &mt::SetBe2Pc, &mt::SetPc,
     umlautsAnd(
         {{"\xC2\xA9", "\xC2\xA9"}, {"\xC2\xAE", "\xC2\xAE"}, {"\xC2\xB0", "\xC2\xB0"}, {"\xC2\xB7", "\xC2\xB7"}})},
    // ANSI needs no entry for the signs after C2, and reads 92 back as the acute accent.
    {"Ansi", &mt::SetBe2Ansi, &mt::SetAnsi,
     umlautsAnd({{"\xC2\xA9", "\xC2\xA9"},
                 {"\xC2\xAE", "\xC2\xAE"},
                 {"\xC2\xB0", "\xC2\xB0"},
                 {"\xC2\xB7", "\xC2\xB7"},
                 {"\xC2\xBD", "\xC2\xBD"},
                 {"\xC2\xB4", "\xC2\xB4"},
                 {"\xC2\xA7", "\xC2\xA7"}})},
};

class ExportRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ExportRoundTrip, ImportReadsTheExportBack) {
    const RoundTrip& r = GetParam();
    PreparedTable out;
    out.apply(r.exportPreset);
    PreparedTable back;
    back.apply(r.importPreset);
    for (const auto& [utf8, readBack] : r.characters) {
        std::string exported = out.convert(utf8);
        EXPECT_EQ(exported.size(), 1u) << utf8;
        EXPECT_EQ(back.convert(exported), readBack) << utf8;
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, ExportRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace glyfto::test
