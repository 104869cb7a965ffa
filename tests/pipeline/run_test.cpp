#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pipeline/run.h"
#include "storage/Node.h"
#include "storage/NodeInfo.h"
#include "support/collecting_sink.h"
#include "support/temp_folder.h"

namespace glyfto {
namespace {

using test::CapturedStream;
using test::Exists;
using test::ReadFile;
using test::TempFolder;

class RecordingHost : public ConversionHost {
public:
    void StyUpd(const char* text) override { styles.push_back(text); }
    void StatUpd(int64_t len, int64_t pos) override { progress.emplace_back(len, pos); }
    void SetFileName(const char* name) override { names.push_back(name); }
    void ResetStatus() override { ++resets; }

    std::vector<std::string> styles, names;
    std::vector<std::pair<int64_t, int64_t>> progress;
    int resets = 0;
};

class RunTest : public ::testing::Test {
protected:
    RunResult convert(const std::string& path, Deliverable deliverable = Deliverable::kDesktop) {
        RunConfig config;
        config.deliverable = deliverable;
        config.options = &options;
        config.diag = Diagnostics(out.stream());
        config.host = &host;
        config.exports = &kExportStage;
        return AlyBFile(path.c_str(), config);
    }

    TempFolder folder;
    Options options;
    RecordingHost host;
    CapturedStream out;
};

TEST_F(RunTest, NewFileNamesBySuffix) {
    struct Case {
        int32_t mode;
        std::string text;
        const char* suffix;
        // clang-format off
    } cases[] = {
        {0, "K\x84se\n", "-N"},       {0, "plain\n", "-N"},         {52, "K\x84se\n", "h"},
        {51, "x\n", "d"},             {1, "K\xC3\xA4se\n", ".html"}, {1, "K\x84se\n", "-N"},
        {20, "K\xC3\xA4se\n", "T"},   {21, "\xC3\xA4\n", "M"},      {23, "\xC3\xA4\n", "P"},
        {24, "\xC3\xA4\n", "A"},      {2, "\xC3\xA4\n", "7"},       {22, "\xC3\xA4\n", "U"},
        {50, "x\n", "a"},             {80, "x\n", "G"},             {3, "\xC3\xA4\n", "-N"},
    };
    // clang-format on
    for (const Case& c : cases) {
        options.pop_ind = c.mode;
        std::string source = folder.write("in" + std::to_string(c.mode), c.text);
        RunResult result = convert(source);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.output, source + c.suffix) << c.mode;
        EXPECT_TRUE(Exists(source + c.suffix)) << c.mode;
        EXPECT_EQ(ReadFile(source), c.text) << "the source stays as it was";
    }
}

TEST_F(RunTest, TosFileBecomesUtf8WithItsDiagnostics) {
    std::string source = folder.write("letter.txt", "Gr\x81\x9E"
                                                    "e\r\n");
    RunResult result = convert(source);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.detection.ostyle, kCharsetTos);
    EXPECT_EQ(ReadFile(source + "-N"), "Gr\xC3\xBC\xC3\x9F"
                                       "e\n");
    EXPECT_EQ(host.styles, std::vector<std::string>{"--TOS--"});
    EXPECT_EQ(host.names, std::vector<std::string>{source + "-N"});
    EXPECT_EQ(out.text(), "\n **AlyFile()'" + source +
                              "' ** \t\n tos:'66' be:'0' pc:'2' latex:'0' ansi:'0' mac.'0' "
                              "- fsys:Dos\n-SetTab to:  survive -\n-SetNyl to: survive - \nNeue Datei:'" +
                              source + "-N' \n\n\n");
}

TEST_F(RunTest, BackupModeKeepsTheSource) {
    options.r_modus = 0;
    std::string source = folder.write("notes", "K\x84se\n");
    RunResult result = convert(source);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(ReadFile(source + "-BAK"), "K\x84se\n");
    EXPECT_EQ(ReadFile(source), "K\xC3\xA4se\n");
    EXPECT_NE(out.text().find("\n rename: '" + source + "' \n \t to: '" + source + "-BAK'"), std::string::npos);

    // Converting again replaces the first backup with the converted text.
    ASSERT_TRUE(convert(source).ok);
    EXPECT_EQ(ReadFile(source + "-BAK"), "K\xC3\xA4se\n");
}

TEST_F(RunTest, EmptyFileGivesEmptyOutputWithoutProgress) {
    options.r_modus = 0;
    std::string source = folder.write("empty", "");
    RunResult result = convert(source);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.detection.ostyle, kCharsetNone);
    EXPECT_TRUE(Exists(source + "-BAK"));
    EXPECT_EQ(ReadFile(source), "");
    EXPECT_TRUE(host.progress.empty());
    EXPECT_NE(out.text().find("fsys:--"), std::string::npos);
}

TEST_F(RunTest, ProgressCallPositions) {
    struct Case {
        std::size_t size;
        std::vector<int64_t> positions;
    } cases[] = {{5, {0, 1, 2, 3, 4}}, {100, {10, 21, 32, 43, 54, 65, 76, 87, 98}}, {101, {}}};
    for (int i = 1; i < 101; i += 2) cases[2].positions.push_back(i);
    for (const Case& c : cases) {
        host.progress.clear();
        std::string source = folder.write("p" + std::to_string(c.size), std::string(c.size, 'x'));
        ASSERT_TRUE(convert(source).ok);
        std::vector<int64_t> positions;
        for (auto [len, pos] : host.progress) {
            EXPECT_EQ(len, static_cast<int64_t>(c.size));
            positions.push_back(pos);
        }
        EXPECT_EQ(positions, c.positions) << c.size;
    }
}

TEST_F(RunTest, NulModes) {
    struct Case {
        int32_t nyl, mode;
        std::string out;
        // clang-format off
    } cases[] = {
        {0, 0, "ab"}, {1, 0, "a b"}, {2, 0, std::string("a\0b", 3)}, {3, 0, "ab"},
        {2, 52, std::string("a\0[x 0]b", 8)},
    };
    // clang-format on
    for (const Case& c : cases) {
        options.nyl_mod = c.nyl;
        options.pop_ind = c.mode;
        std::string source = folder.write("nul", std::string("a\0b", 3));
        RunResult result = convert(source);
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(ReadFile(result.output), c.out) << c.nyl << " " << c.mode;
    }
}

TEST_F(RunTest, SkipCountPastTheEndStopsTheRun) {
    Table table;
    Detection none;
    RunConfig config;
    config.options = &options;
    BuildTable(table, none, config);
    table['c'].setb(2);
    test::CollectingSink sink;
    const std::string input = "abcX";  // c would consume X and one byte more
    ASSERT_TRUE(ConvertBytes(reinterpret_cast<const unsigned char*>(input.data()), 4, table, 0, nullptr, sink));
    EXPECT_EQ(sink.text, "abc");
}

TEST_F(RunTest, StatusTextsByMode) {
    struct Case {
        int32_t mode;
        std::string text;
        std::vector<std::string> styles;
        // clang-format off
    } cases[] = {
        {3, "\xC3\xA4", {"--Be--"}}, {50, "\x84", {}}, {0, "plain", {"--None--"}}, {0, "\x8A\x9F", {"--Mac--"}},
        {0, "\xE4\xFC\xDF", {"--ANSI--"}}, {3, "\"a", {"--LateX--"}}, {0, "\xE1\x84", {"--PC--"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        host.styles.clear();
        options.pop_ind = c.mode;
        ASSERT_TRUE(convert(folder.write("s", c.text)).ok);
        EXPECT_EQ(host.styles, c.styles) << c.mode << " " << c.text;
    }
}

TEST_F(RunTest, LatexModeRewritesPairs) {
    options.pop_ind = 3;
    std::string source = folder.write("latex.tex", "Gr\"u\"se, \"\"a\n");
    RunResult result = convert(source);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.detection.ostyle, kCharsetLatex);
    EXPECT_EQ(ReadFile(source + "-N"), "Gr\xC3\xBC\xC3\x9F"
                                       "e, \"\"a\n");
    EXPECT_NE(out.text().find("\n RAM wegen Latex gemapt.."), std::string::npos);
    EXPECT_EQ(ReadFile(source), "Gr\"u\"se, \"\"a\n");
}

TEST_F(RunTest, HtmlOutputIsTyped) {
    options.pop_ind = 1;
    std::string source = folder.write("page", "\xC3\xA4\n");
    ASSERT_TRUE(convert(source).ok);
    BNode probe(folder.write("probe", "").c_str());
    if (probe.WriteAttr("probe", B_RAW_TYPE, 0, "1", 1) != 1) GTEST_SKIP() << "no user attributes here";
    BNode node((source + ".html").c_str());
    BNodeInfo info(&node);
    char type[B_MIME_TYPE_LENGTH];
    ASSERT_EQ(info.GetType(type), B_OK);
    EXPECT_STREQ(type, "text/html");
}

TEST_F(RunTest, AddonConvertsInPlaceQuietly) {
    options.pop_ind = 52;  // the add-on ignores the desktop's options
    options.r_modus = 1;
    std::string source = folder.write("addon", "K\x84se\r\n\"a");
    RunResult result = convert(source, Deliverable::kAddon);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(ReadFile(source), "K\xC3\xA4se\n\"a");
    EXPECT_EQ(ReadFile(source + "-BAK"), "K\x84se\r\n\"a");
    EXPECT_TRUE(host.styles.empty());
    EXPECT_TRUE(host.progress.empty());
    // The rename is reported when it happens, once the result is written.
    EXPECT_EQ(out.text(), "\t\n\n\n\n rename: '" + source + "' \n \t to: '" + source + "-BAK'");
}

// Converting in place, as -b and the add-on do, must not turn UTF-8 text whose
// only non-ASCII characters are punctuation into mojibake.
TEST_F(RunTest, Utf8PunctuationSurvivesAnInPlaceRunOfEitherDeliverable) {
    const std::string text = "\xE2\x80\x9EGut\xE2\x80\x9C \xE2\x80\x93 5 \xE2\x82\xAC \xE2\x80\xA6\n";
    options.r_modus = 0;
    for (Deliverable deliverable : {Deliverable::kDesktop, Deliverable::kAddon}) {
        TempFolder here;
        const std::string source = here.write("notes.txt", text);
        RunResult result = convert(source, deliverable);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.detection.ostyle, kCharsetUtf8);
        EXPECT_EQ(ReadFile(source), text);
        EXPECT_EQ(ReadFile(source + "-BAK"), text);
        EXPECT_EQ(result.raw_bytes, 0);
    }
    // Bytes that no preset takes are counted, for the add-on too.
    TempFolder here;
    RunResult result = convert(here.write("mac.txt", "caf\xE9 \xA9\n"), Deliverable::kAddon);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.detection.ostyle, kCharsetNone);
    EXPECT_EQ(result.raw_bytes, 2);
}

TEST_F(RunTest, UnknownNamingValueWritesANewFile) {
    options.r_modus = 7;
    std::string source = folder.write("r7", "x\n");
    RunResult result = convert(source);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.output, source + "-N");
    EXPECT_FALSE(Exists(source + "-BAK"));
}

}  // namespace
}  // namespace glyfto
