/*
 * Feeds lists of command-line words, without the program name, to ParseCommandLine and checks the
 * options, files and flags it returns or the exact error text. A test first looks at ok, then at
 * line when the words were accepted or at error when they were refused. Tables of cases cover the
 * spellings, limits and clashes, so a new option or mode usually means another row. The file names
 * are plain strings here: no test creates such a file. The help text is checked as a string,
 * through kUsage.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glyfto::cli {
namespace {

using Args = std::vector<std::string>;

TEST(ModeNames, EveryNameAndItsNumberSelectTheMode) {
    struct Case {
        const char* name;
        const char* number;
        int32_t mode;
    };
    // clang-format off
    const Case cases[] = {
        {"utf8", "0", 0},   {"html", "1", 1},   {"7bit", "2", 2},   {"latex", "3", 3},  {"tos", "20", 20},
        {"mac", "21", 21},  {"upper", "22", 22}, {"pc", "23", 23},  {"ansi", "24", 24}, {"addnl", "50", 50},
        {"dec", "51", 51},  {"hex", "52", 52},  {"gfx", "80", 80},  {"table", "90", 90},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The name and the number must end in the same value: "-m 7bit" and "-m 2" both leave 2 in
        // pop_ind.
        for (const char* text : {c.name, c.number}) {
            ParseResult r = ParseCommandLine({"-m", text, "f"});
            ASSERT_TRUE(r.ok) << text << ": " << r.error;
            EXPECT_EQ(r.line.options.pop_ind, c.mode) << text;
        }
    }
}

TEST(ModeNames, OtherNamesAndNumbersAreRefused) {
    // The numbers sit beside the accepted ones: 4 follows 3, 19 and 25 enclose 20 to 24, 49 and 53
    // enclose 50 to 52. "0x14", " 0" and "20a" would pass a lenient number parser, and "UTF8"
    // shows that case counts.
    for (const char* text : {"4", "19", "25", "49", "53", "60", "91", "-1", "UTF8", "utf-8", "", "0x14", " 0", "20a"}) {
        // 7 is no mode number, so finding it again afterwards shows that a refused text leaves the
        // caller's value alone.
        int32_t mode = 7;
        EXPECT_FALSE(ParseMode(text, mode)) << "'" << text << "'";
        EXPECT_EQ(mode, 7);
        ParseResult r = ParseCommandLine({"--mode", text, "f"});
        EXPECT_FALSE(r.ok) << text;
        // The text is quoted as it was given, so the empty one yields "unknown mode ''".
        EXPECT_EQ(r.error, "unknown mode '" + std::string(text) + "'");
    }
}

TEST(CommandLine, DefaultsAreThoseOfTheDesktopProgramWithANewFile) {
    ParseResult r = ParseCommandLine({"notes.txt"});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.line.options.pop_ind, 0);
    // 1 is the value "-n" sets and 0 the one "-b" sets, so without either option a new file is
    // written.
    EXPECT_EQ(r.line.options.r_modus, 1);
    EXPECT_EQ(r.line.options.anz_tab, 0);
    EXPECT_EQ(r.line.options.nyl_mod, 0);
    EXPECT_FALSE(r.line.detect || r.line.quiet || r.line.verbose);
    EXPECT_TRUE(r.line.table.empty());
    EXPECT_EQ(r.line.files, Args{"notes.txt"});
}

TEST(CommandLine, ShortLongClusteredAndAttachedFormsMeanTheSame) {
    // clang-format off
    const Args forms[] = {
        {"-b", "-m", "pc", "-t", "4", "-z", "keep", "-u", "t/FreeUserTable", "-q", "a", "b"},
        {"--backup", "--mode", "pc", "--tab", "4", "--nul", "keep", "--table", "t/FreeUserTable", "--quiet", "a", "b"},
        {"--backup", "--mode=23", "--tab=4", "--nul=2", "--table=t/FreeUserTable", "--quiet", "a", "b"},
        {"-bqmpc", "-t4", "-z2", "-ut/FreeUserTable", "a", "b"},
        {"a", "-bq", "b", "-mpc", "-t", "4", "-zkeep", "-u", "t/FreeUserTable"},
    };
    // clang-format on
    for (const Args& args : forms) {
        // In "-bqmpc" the letters b and q take no value, while m takes the rest of the word, "pc",
        // as its own. The last form scatters the files among the options; they must still come out
        // as a, then b.
        ParseResult r = ParseCommandLine(args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.line.options.r_modus, 0);
        EXPECT_EQ(r.line.options.pop_ind, 23);
        EXPECT_EQ(r.line.options.anz_tab, 4);
        EXPECT_EQ(r.line.options.nyl_mod, 2);
        EXPECT_EQ(r.line.table, "t/FreeUserTable");
        EXPECT_TRUE(r.line.quiet);
        // The parentheses keep the preprocessor from taking the comma inside the braces as one
        // between macro arguments.
        EXPECT_EQ(r.line.files, (Args{"a", "b"}));
    }
}

TEST(CommandLine, TheLastNamingOptionWins) {
    // The result is a temporary read within the same expression. Both orders are tried, so neither
    // option can win by a fixed precedence.
    EXPECT_EQ(ParseCommandLine({"-b", "-n", "f"}).line.options.r_modus, 1);
    EXPECT_EQ(ParseCommandLine({"-n", "-b", "f"}).line.options.r_modus, 0);
}

TEST(CommandLine, TabWidthsOtherThanOneTwoFourEightBehaveAsZero) {
    // "-4" must be taken as the value of "-t" although it starts with a dash, and 99999999999 does
    // not fit into 32 bits. Both are accepted and give 0 instead of an error.
    const std::pair<const char*, int32_t> cases[] = {
        {"0", 0}, {"1", 1}, {"2", 2}, {"4", 4}, {"8", 8}, {"3", 0}, {"16", 0}, {"-4", 0}, {"99999999999", 0},
    };
    for (auto [text, width] : cases) {
        ParseResult r = ParseCommandLine({"-t", text, "f"});
        ASSERT_TRUE(r.ok) << text;
        EXPECT_EQ(r.line.options.anz_tab, width) << text;
    }
    // A text without digits is refused, unlike a number of unsupported width.
    ParseResult r = ParseCommandLine({"-t", "four", "f"});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "tab width 'four' is not a number");
}

TEST(CommandLine, NulModesByNameOrNumber) {
    const std::pair<const char*, int32_t> cases[] = {
        {"kill", 0}, {"0", 0}, {"space", 1}, {"1", 1}, {"keep", 2}, {"2", 2},
    };
    for (auto [text, mode] : cases) {
        ParseResult r = ParseCommandLine({"-z", text, "f"});
        ASSERT_TRUE(r.ok) << text;
        EXPECT_EQ(r.line.options.nyl_mod, mode) << text;
    }
    // An empty word still counts as a value, so the complaint is about the mode and not about a
    // missing value.
    for (const char* text : {"3", "survive", ""}) {
        ParseResult r = ParseCommandLine({"--nul", text, "f"});
        EXPECT_FALSE(r.ok) << text;
        EXPECT_EQ(r.error, "unknown NUL mode '" + std::string(text) + "'");
    }
}

TEST(CommandLine, StandardInputAndNamesAfterTheDoubleDash) {
    ParseResult r = ParseCommandLine({"-", "--", "-b", "--mode"});
    ASSERT_TRUE(r.ok) << r.error;
    // After "--" a word is a file even if it looks like an option: "-b" leaves r_modus at 1, and
    // "--mode" does not ask for a value.
    EXPECT_EQ(r.line.files, (Args{"-", "-b", "--mode"}));
    EXPECT_EQ(r.line.options.r_modus, 1);
}

TEST(CommandLine, UsageErrorsSayWhatWasWrong) {
    // clang-format off
    const std::pair<Args, const char*> cases[] = {
        {{}, "no file given"},
        {{"-q", "-m", "pc"}, "no file given"},
        {{"-x", "f"}, "unknown option '-x'"},
        {{"-bx", "f"}, "unknown option '-x'"},
        {{"--frobnicate", "f"}, "unknown option '--frobnicate'"},
        {{"--mod", "pc", "f"}, "unknown option '--mod'"},
        {{"f", "-m"}, "option '-m' needs a value"},
        {{"f", "--tab"}, "option '--tab' needs a value"},
        {{"--quiet=yes", "f"}, "option '--quiet' takes no value"},
        {{"-u", "", "f"}, "the table option needs a file name"},
        {{"-", "a", "-"}, "standard input ('-') can be read only once"},
        {{"-f", "latin1", "f"}, "unknown set 'latin1'"},
        {{"--from=UTF8", "f"}, "unknown set 'UTF8'"},
        {{"-d", "-f", "mac", "f"}, "--detect and --from cannot go together"},
        {{"-0", "f"}, "--null goes with --detect"},
        {{"-o", "", "f"}, "the output option needs a file name"},
        {{"-o", "x", "-b", "f"}, "--output and --backup cannot go together"},
        {{"-o", "x", "f", "g"}, "--output takes one input file"},
        {{"-o", "x", "-d", "f"}, "--detect writes nothing: --output cannot go with it"},
        {{"-o", "x", "-"}, "standard input is written to standard output: redirect it, or give a file to read"},
        {{"--json", "f"}, "--json goes with --detect"},
        {{"--force", "f"}, "--force goes with --restore"},
        {{"--restore", "-d", "f"}, "--restore and --detect cannot go together"},
        {{"-r", "-"}, "--recursive takes files and folders, not standard input"},
        {{"--restore", "-"}, "--restore takes files and folders, not standard input"},
        {{"-d", "--json", "-"}, "--json takes files and folders, not standard input"},
        {{"-r", "-o", "x", "d"}, "--recursive cannot go with --output"},
        {{"--restore", "-o", "x", "f"}, "--restore cannot go with --output"},
    };
    // clang-format on
    for (const auto& [args, error] : cases) {
        // In the cluster "-bx" the error names just the bad letter, "-x", and "--mod" is not taken
        // as short for "--mode". The whole text is compared, so rewording a message means changing
        // its row.
        ParseResult r = ParseCommandLine(args);
        EXPECT_FALSE(r.ok) << error;
        EXPECT_EQ(r.error, error);
    }
}

TEST(CommandLine, FromOutputAndKeepDate) {
    // The set codes are a numbering apart from the modes: "mac" is 4 here but 21 as a mode.
    const std::pair<const char*, int32_t> sets[] = {{"utf8", 1}, {"tos", 2},  {"pc", 3},
                                                    {"mac", 4},  {"ansi", 5}, {"latex", 6}};
    for (auto [name, code] : sets) {
        ParseResult r = ParseCommandLine({"--from", name, "f"});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.line.from_set, code) << name;
    }
    // In "-kfmac" k stands alone and f takes "mac" as its value.
    ParseResult r = ParseCommandLine({"-kfmac", "-o", "out.txt", "in.txt"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.line.keep_date);
    EXPECT_EQ(r.line.from_set, 4);
    EXPECT_EQ(r.line.output, "out.txt");
    r = ParseCommandLine({"--output=-", "-b", "-n", "in.txt"});
    ASSERT_TRUE(r.ok) << r.error;  // the last naming option wins, and it is not -b
    EXPECT_EQ(r.line.output, "-");
    r = ParseCommandLine({"in.txt"});
    // -1 stands for no set given and lies outside the codes 1 to 6.
    EXPECT_EQ(r.line.from_set, -1);
    EXPECT_FALSE(r.line.keep_date);
    EXPECT_TRUE(r.line.output.empty());
}

TEST(CommandLine, HelpAndVersionNeedNoFile) {
    // None of these lists has a file, which otherwise gives "no file given"; the request for help
    // or the version must come before that check.
    for (const Args& args : {Args{"-h"}, Args{"--help"}, Args{"--version"}, Args{"-q", "--help"}}) {
        ParseResult r = ParseCommandLine(args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.line.help || r.line.version);
    }
}

TEST(CommandLine, TheHelpNamesEveryOptionAndEveryMode) {
    const std::string usage = kUsage;
    // The strings include comma and spacing, so a change in the layout of the help fails here too.
    for (const char* option : {"-m, --mode", "-b, --backup", "-n, --new", "-t, --tab", "-z, --nul", "-u, --table",
                               "-d, --detect", "-q, --quiet", "-v, --verbose", "-h, --help", "--version",
                               "-o, --output", "-k, --keep-date", "-f, --from", "--replace-backup", "try --from",
                               "-r, --recursive", "--json", "--restore", "--force"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    // "utf8 (0" has no closing bracket, which lets the help say more after the number.
    for (const char* mode : {"utf8 (0", "html (1)", "7bit (2)", "latex (3)", "tos (20)", "mac (21)", "upper (22)",
                             "pc (23)", "ansi (24)", "addnl (50)", "dec (51)", "hex (52)", "gfx (80)", "table (90)"})
        EXPECT_NE(usage.find(mode), std::string::npos) << mode;
}

}  // namespace
}  // namespace glyfto::cli
