/*
 * Checks how single entries format and cut their text, then how a Table of entries maps byte
 * values to output text. The table-wide setters are called on table[0] yet change entries further
 * on, such as 9 for the tab and 10 and 13 for line ends. Clear comes first where a test needs
 * known contents; SetNewline, SetHexa and SetDezimal then write over what it left. Messages go
 * through a Diagnostics built on a CapturedStream, so their wording and order are compared too.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/mt.h"
#include "support/temp_folder.h"

namespace glyfto {
namespace {

using test::CapturedStream;

// A std::string makes EXPECT_EQ in the loops compare characters; two C strings would be compared
// by address.
std::string textOf(const Table& table, int b) { return table[b].text(); }

TEST(EntryTest, NewRecordAndFormattedTexts) {
    mt entry;
    EXPECT_STREQ(entry.text(), "s-");
    EXPECT_STREQ(entry.suffix(), "n/a");
    EXPECT_EQ(entry.getb(), 0);

    struct Case {
        // A pointer to member lets one loop drive both setters on the same entry, so each case
        // must also replace the text of the case before.
        void (mt::*set)(int);
        int value;
        const char* text;
        // clang-format off
    } cases[] = {
        {&mt::set2hex, 9, "[x 9]"}, {&mt::set2hex, 31, "[x1F]"}, {&mt::set2hex, 256, "[x100]"},
        {&mt::set2dez, 200, "[200]"}, {&mt::set2dez, 0, "[0]"},
    };
    // clang-format on
    for (const Case& c : cases) {
        (entry.*c.set)(c.value);
        // Hex digits are padded with a blank to two places and grow when needed: 9 gives "[x 9]",
        // 31 = 1*16 + 15 gives "[x1F]", 256 takes three digits. Decimal numbers are not padded.
        EXPECT_STREQ(entry.text(), c.text) << c.value;
    }
    entry.ud(0);
    EXPECT_STREQ(entry.text(), "");
    entry.ud('x', 'y');
    EXPECT_STREQ(entry.text(), "x-y");
    entry.ud(0xC3, 0xA4);
    EXPECT_STREQ(entry.text(), "\xC3\xA4");
    entry.ud(0xE2, 0x82, 0xAC);
    EXPECT_STREQ(entry.text(), "\xE2\x82\xAC");
}

TEST(EntryTest, LongTextIsCutToTheRecord) {
    mt entry[2];
    // The neighbour is filled first, so a write running past entry[0] would spoil it; in the other
    // order this call would cover the damage.
    entry[1].setStr("next");
    entry[0].setStr("0123456789abcdef");
    // Of the 16 characters given, the first 11 stay.
    EXPECT_STREQ(entry[0].text(), "0123456789a");
    EXPECT_STREQ(entry[1].text(), "next");
}

TEST(TableTest, ClearWithDefaultOptions) {
    Table table;
    CapturedStream out;
    table[0].Clear(Options{}, Diagnostics(out.stream()));
    // The line ends 10 and 13 are empty after Clear as well; SetNewline fills them later.
    for (int b = 0; b < 32; ++b) EXPECT_EQ(textOf(table, b), b == 9 ? "\t" : "") << b;
    for (int b = 32; b < 256; ++b) EXPECT_EQ(textOf(table, b), std::string(1, static_cast<char>(b))) << b;
    for (int b = 0; b < 256; ++b) EXPECT_EQ(table[b].getb(), 0);
    EXPECT_STREQ(table[0].suffix(), "-N");
    EXPECT_STREQ(table[256].text(), "s-") << "the spare entry is never touched";
    EXPECT_EQ(out.text(), "\n-SetTab to:  survive -\n-SetNyl to: survive -");
}

TEST(TableTest, TabWidthsAndTheirLines) {
    struct Case {
        unsigned long width;
        const char* text;
        const char* printed;
        // clang-format off
    } cases[] = {
        {0, "\t", " survive -"},  {1, " ", " 1Space -"},         {2, "  ", " 2Space -"},
        {3, "\t", " survive -"},  {4, "    ", " 4Space -"},      {8, "        ", " 8Space -"},
        {16, "\t", " survive -"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A new table per case keeps the previous width's text from passing for this one. Widths
        // 1, 2, 4 and 8 become that many blanks; 0, 3 and 16 leave a tab character.
        Table table;
        CapturedStream out;
        table[0].SetTab(c.width, Diagnostics(out.stream()));
        EXPECT_STREQ(table[9].text(), c.text) << c.width;
        // This prefix ends in a blank and each message begins with one, hence two blanks here but
        // one after "SetNyl to:".
        EXPECT_EQ(out.text(), std::string("\n-SetTab to: ") + c.printed);
    }
}

TEST(TableTest, NulModesAndTheirLines) {
    struct Case {
        unsigned long mode;
        const char* text;
        const char* printed;
    } cases[] = {{0, "", " survive -"}, {1, " ", " 1Space -"}, {2, "", " survive -"}, {3, "", " survive -"}};
    for (const Case& c : cases) {
        Table table;
        CapturedStream out;
        table[0].SetNyl(c.mode, Diagnostics(out.stream()));
        EXPECT_STREQ(table[0].text(), c.text) << c.mode;
        EXPECT_EQ(out.text(), std::string("\n-SetNyl to:") + c.printed);
    }
}

TEST(TableTest, SilentDiagnosticsPrintNothing) {
    Table table;
    // The last two values are anz_tab and nyl_mod: 4 makes the tab four blanks, 1 makes entry 0 a
    // single blank.
    table[0].Clear(Options{0, 1, 4, 1}, Diagnostics());
    EXPECT_STREQ(table[9].text(), "    ");
    EXPECT_STREQ(table[0].text(), " ");
}

TEST(TableTest, LineEndSettings) {
    struct Case {
        int flags;
        const char* lf;
        const char* cr;
    } cases[] = {{0, "\n", ""}, {1, "\n", ""}, {2, "", "\n"}, {3, "\n", ""}};
    for (const Case& c : cases) {
        Table table;
        table[0].Clear(Options{}, Diagnostics());
        // Flags 2 moves the line break from entry 10 to entry 13, while 3 gives the same result as
        // 0 and 1, so the value cannot be read as two independent bits.
        table[0].SetNewline(c.flags);
        EXPECT_STREQ(table[10].text(), c.lf) << c.flags;
        EXPECT_STREQ(table[13].text(), c.cr) << c.flags;
    }
}

TEST(TableTest, HexaAndDezimalEscapes) {
    Table table;
    table[0].Clear(Options{0, 1, 8, 1}, Diagnostics());
    table[0].SetHexa();
    EXPECT_STREQ(table[0].text(), "[x 0]");
    EXPECT_STREQ(table[9].text(), "[x 9]") << "whatever the tab option says";
    // SetNewline is not called in this test, so the texts of 10 and 13 have to come from SetHexa.
    EXPECT_STREQ(table[10].text(), "\n");
    EXPECT_STREQ(table[13].text(), "\r");
    EXPECT_STREQ(table[31].text(), "[x1F]");
    EXPECT_STREQ(table[65].text(), "A");
    EXPECT_STREQ(table[127].text(), "\x7F");
    EXPECT_STREQ(table[255].text(), "[xFF]");
    EXPECT_STREQ(table[256].text(), "[x100]");
    EXPECT_STREQ(table[0].suffix(), "h");

    // There is no Clear in between: SetDezimal must replace the hex texts itself, up to entry 256,
    // which goes from "[x100]" to "[256]".
    table[0].SetDezimal();
    EXPECT_STREQ(table[0].text(), "[0]");
    EXPECT_STREQ(table[200].text(), "[200]");
    EXPECT_STREQ(table[256].text(), "[256]");
    EXPECT_STREQ(table[13].text(), "\r");
    EXPECT_STREQ(table[0].suffix(), "d");
}

}  // namespace
}  // namespace glyfto
