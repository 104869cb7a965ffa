/*
 * Loads user-written replacement tables through GetFreeStyle and checks the return value, the log
 * and the text that the table then converts. Each test writes a table file into its own folder,
 * calls load() and converts a sample. Lines have the form x41=x61 for a byte or xA4='ae' for a
 * text. The cases also cover overlong lines, a missing file, folders and links, and the hex digit
 * helper h2u.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "presets/free_table.h"
#include "support/tables.h"
#include "support/temp_folder.h"

namespace glyfto::test {
namespace {

// A folder of its own for each test, holding the table file.
class FreeTable : public ::testing::Test {
protected:
    void writeTable(const std::string& content) { folder_.write("FreeUserTable", content); }
    // The name carries the leading slash and the folder is passed separately; together they give
    // the path that tablePath() returns and the log quotes. Several loads in one test append to
    // the same log_.
    bool load() { return t_->GetFreeStyle("/FreeUserTable", Diagnostics(log_.stream()), folder_.path().c_str()); }
    std::string convert(const std::string& in) const { return t_.convert(in); }
    std::string tablePath() const { return folder_.file("FreeUserTable"); }

    glyfto::test::TempFolder folder_;
    // Starts with busy options, so a load that reads the file has to replace them: unlisted bytes
    // are expected to come out as themselves.
    PreparedTable t_{1, BusyOptions()};
    glyfto::test::CapturedStream log_;
};

TEST_F(FreeTable, OneByteLineOnAnIdentityTable) {
    writeTable("x41=x61\n");
    EXPECT_TRUE(load());
    EXPECT_EQ(convert(std::string("AbA\t\r\n\x01\0\xFF", 9)), "aba\t\r\n\x01\xFF");
    EXPECT_STREQ(t_.table[0].suffix(), "-N");
    for (int i = 0; i < 256; ++i) EXPECT_EQ(t_.table[i].getb(), 0) << i;
}

TEST_F(FreeTable, ReportsWhatItReadsAndSets) {
    writeTable("x41=x61\nxA4='ae'\n");
    ASSERT_TRUE(load());
    // FSize counts line feeds too: 8 bytes for the first line and 9 for the second make 17.
    EXPECT_EQ(log_.text(), "\n'" + tablePath() +
                               "' [OK]\t [FSize:'17'] \n\n<<ERSETZEN ZEIGEN:>>\n"
                               "x41=x61 [65|x41][to=97]\n"
                               "xA4='ae' [164|xA4][to='97-101-']\n");
}

struct ParseCase {
    const char* name;
    std::string file;
    std::string in;
    std::string out;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

// A text entry loses the last character of its line, whatever it is: 'ae' followed by a carriage
// return gives ae', and 'abc without the apostrophe gives ab. Comments are removed first, even
// inside quotes, so x42='bc#c' shrinks to x42='bc and gives b, while x41='#' becomes too short to
// count. A bad digit is worth 0, so xG4 sets entry 04.
const ParseCase kParseCases[] = {
    {"EmptyFileCopies", "", std::string("a\0\r\t\x84", 5), "a\r\t\x84"},
    {"OnlyCommentsAndShortLines", "# nothing\nx84=xE\n\n\t#x84=xE4\n", "\x84", "\x84"},
    {"LaterLineWins", "x84=xE4\nx84=xF6\n", "\x84", "\xF6"},
    {"HexDigitsOfBothCases", "xe4=XC4\n", "\xE4", "\xC4"},
    {"MalformedDigitCountsAsZero", "xG4=x41\n", "\x04", "A"},
    {"ZeroDeletes", "x0D=x00\n", "a\r\nb", "a\nb"},
    {"TextLine", "xA4='ae'\n", "\xA4", "ae"},
    {"CarriageReturnStaysInTheLine", "xA4='ae'\r\n", "\xA4", "ae'"},
    {"CommentEndsAtLineFeed", "x84=xE4 # umlaut\nx94=xF6\n", "\x84\x94", "\xE4\xF6"},
    {"HashInTextStartsAComment", "x41='#'\nx42='bc#c'\n", "AB", "Ab"},
    {"CommentEndsAtNonAscii", "x41='a#zz\x84'\n", "A", "a\x84"},
    {"TabSeparatesEntries", "x41=x61\tx42=x62\tx43='cc'\n", "ABC", "abcc"},
    {"UnfinishedLastLineCounts", "x41=x61\nx42=x62", "AB", "ab"},
    {"ByteLineIgnoresTheRest", "x41=x6299\n", "A", "b"},
    {"TextWithoutClosingApostrophe", "x41='abc\n", "A", "ab"},
    {"SevenCharacterTextLine", "x41='b'", "A", "b"},
    {"TextStopsAtNul", std::string("x41='a\0b'\n", 10), "A", "a"},
};

// Takes the parameter through WithParamInterface because FreeTable already derives from Test;
// TestWithParam would bring in a second Test base.
class FreeTableParse : public FreeTable, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(FreeTableParse, AppliesTheLines) {
    const ParseCase& c = GetParam();
    writeTable(c.file);
    EXPECT_TRUE(load());
    EXPECT_EQ(convert(c.in), c.out);
}

INSTANTIATE_TEST_SUITE_P(Lines, FreeTableParse, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FreeTable, LongTextIsCutToTheEntryWithOneLine) {
    writeTable("x41='abcdefghijklmnop'\n");
    EXPECT_TRUE(load());
    EXPECT_EQ(convert("A"), "abcdefghijk");
    EXPECT_NE(log_.text().find("[to='97-98-99-100-101-102-103-104-105-106-107-']\n"
                               "[Text zu lang, gekuerzt / text too long, cut to 11 bytes]\n"),
              std::string::npos)
        << log_.text();
}

TEST_F(FreeTable, LongLineIsCutWithOneLineAndTheNextLineStillCounts) {
    writeTable("x41='" + std::string(400, 'z') + "'\nx42=x62\n");
    EXPECT_TRUE(load());
    EXPECT_EQ(convert("AB"), "zzzzzzzzzzzb");
    std::string log = log_.text();
    std::string cut = "line too long, cut to 255 characters";
    ASSERT_NE(log.find(cut), std::string::npos) << log;
    // Searching again from just past the first match shows that the message appears once, although
    // the line is 406 characters long.
    EXPECT_EQ(log.find(cut, log.find(cut) + 1), std::string::npos) << log;
}

// A line holds up to 255 characters; what follows is cut, and the next line
// still counts. Byte lines ignore what comes after their seven characters.
TEST_F(FreeTable, LinesAroundTheLongestAreReadWhole) {
    const std::string cut = "line too long, cut to 255 characters";
    for (std::size_t length : {254, 255, 256, 257}) {
        for (const std::string& start : {std::string("x41=x62"), std::string("x41='b")}) {
            const std::string line = start + std::string(length - start.size(), ' ');
            writeTable(line + "\nx43=x64\n");
            // The log grows with each pass, so only the part added by this load is examined.
            const std::size_t before = log_.text().size();
            ASSERT_TRUE(load());
            const std::string log = log_.text().substr(before);
            // Index 4 is the character after the equals sign. A text entry keeps 11 bytes, here b
            // and 10 of the padding spaces; a byte line ignores the padding.
            const std::string text = start[4] == '\'' ? "b" + std::string(10, ' ') : "b";
            EXPECT_EQ(convert("AC"), text + "d") << length << " " << start;
            EXPECT_EQ(log.find(cut) != std::string::npos, length > 255) << length << "\n" << log;
            EXPECT_NE(log.find("x43=x64"), std::string::npos) << length;
        }
    }
}

TEST_F(FreeTable, MissingFileLeavesTheDefaultTable) {
    // A second table built with the same arguments supplies the expected texts, since a failed
    // load must leave the options in place.
    PreparedTable before(1, BusyOptions());
    EXPECT_FALSE(load());
    EXPECT_EQ(log_.text(), "\n'" + tablePath() + "' [Shit-n/a]\n");
    for (int i = 0; i < mt::kTableSize; ++i) EXPECT_STREQ(t_.table[i].text(), before.table[i].text()) << i;
    EXPECT_STREQ(t_.table[0].suffix(), "-N");
}

// An entry that is there but cannot be read as a file counts as an empty table.
TEST_F(FreeTable, FolderOrDanglingLinkCountsAsAnEmptyTable) {
    std::filesystem::create_directory(tablePath());
    EXPECT_TRUE(load());
    EXPECT_NE(log_.text().find("[FSize:'0']"), std::string::npos) << log_.text();
    EXPECT_EQ(convert("\t\r\n"), "\t\r\n");

    // The folder has to go first, because create_symlink fails on a path that exists.
    std::filesystem::remove(tablePath());
    std::filesystem::create_symlink(folder_.file("nowhere"), tablePath());
    EXPECT_TRUE(load());
    EXPECT_NE(log_.text().find("' [OK]"), std::string::npos) << log_.text();
    EXPECT_EQ(convert("\t\r\n"), "\t\r\n");
}

TEST_F(FreeTable, LinkToATableIsFollowed) {
    folder_.write("real-table", "x41=x61\n");
    std::filesystem::create_symlink(folder_.file("real-table"), tablePath());
    EXPECT_TRUE(load());
    EXPECT_EQ(convert("ABA"), "aBa");
}

struct DigitCase {
    char c;
    int value;
};

TEST(H2u, GivesTheValueOfAHexDigitAndZeroForAnythingElse) {
    // The cases include the neighbours of the valid ranges, / and : around the digits and G and g
    // after the letters, plus a byte above 7F, which is negative where char is signed.
    const DigitCase cases[] = {{'0', 0}, {'1', 1}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15},
                               {'G', 0}, {'g', 0}, {' ', 0}, {'\0', 0}, {'/', 0},  {':', 0},  {'\xC3', 0}};
    for (const DigitCase& d : cases) EXPECT_EQ(h2u(d.c), d.value) << static_cast<int>(d.c);
}

}  // namespace
}  // namespace glyfto::test
