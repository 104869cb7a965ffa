/*
 * Runs whole conversions on files in temporary folders and compares what they leave: output bytes
 * and names, backups, diagnostic text and the calls made to the host. RunTest holds the options,
 * host and stream that each conversion's config points to, so a test sets options first, converts,
 * then inspects the folder and the recorders. WriteWhileDetectingTest converts the same text
 * twice, with write_while_detecting off and on, and demands equal results once the folder paths
 * are masked. One test goes below the file level and hands ConvertBytes a table it has altered
 * itself.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/run/run.h"
#include "pipeline/workers/workers.h"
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

// Records each callback twice: its arguments in a list of their own, and a text line in calls,
// which keeps the order between different callbacks. It takes no lock, and the tests read the
// lists after AlyBFile has returned.
class RecordingHost : public ConversionHost {
public:
    // The text is copied into strings, so the pointer need only be valid during the call.
    void StyUpd(const char* text) override {
        styles.push_back(text);
        calls.push_back(std::string("StyUpd ") + text);
    }
    // The pairs hold the length first and the position second, the order in which the progress
    // test unpacks them.
    void StatUpd(int64_t len, int64_t pos) override {
        progress.emplace_back(len, pos);
        calls.push_back("StatUpd " + std::to_string(len) + " " + std::to_string(pos));
    }
    void SetFileName(const char* name) override {
        names.push_back(name);
        calls.push_back(std::string("SetFileName ") + name);
    }
    void ResetStatus() override {
        ++resets;
        calls.push_back("ResetStatus");
    }

    std::vector<std::string> styles, names;
    std::vector<std::pair<int64_t, int64_t>> progress;
    int resets = 0;
    std::vector<std::string> calls;  // all of them, in order
};

class RunTest : public ::testing::Test {
protected:
    // The config points to the fixture's members, so a change to options takes effect at the next
    // call. The host and out gather across calls: a test that converts several times has to clear
    // what it compares exactly.
    RunResult convert(const std::string& path, Deliverable deliverable = Deliverable::kProgram) {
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

// The suffix depends on the result as well as on the mode: in mode 1 the UTF-8 text gives
// in1.html, while the same word with byte 84 gives in1-N. The two rows of mode 0 share one source
// name, so the second run meets the output of the first.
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
        // A failed conversion ends the whole test here, so the checks below always have a result
        // to look at.
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.output, source + c.suffix) << c.mode;
        EXPECT_TRUE(Exists(source + c.suffix)) << c.mode;
        EXPECT_EQ(ReadFile(source), c.text) << "the source stays as it was";
    }
}

// Three things change in one run: 81 becomes C3 BC, 9E becomes C3 9F, and CR LF becomes LF.
TEST_F(RunTest, TosFileBecomesUtf8WithItsDiagnostics) {
    // The literal is split because a hex escape takes in every hex digit that follows it: written
    // in one piece, the e would become part of the escape after 9.
    std::string source = folder.write("letter.txt", "Gr\x81\x9E"
                                                    "e\r\n");
    RunResult result = convert(source);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.detection.ostyle, kCharsetTos);
    EXPECT_EQ(ReadFile(source + "-N"), "Gr\xC3\xBC\xC3\x9F"
                                       "e\n");
    // Comparing the whole vector also proves that the host was told the style just once.
    EXPECT_EQ(host.styles, std::vector<std::string>{"--TOS--"});
    EXPECT_EQ(host.names, std::vector<std::string>{source + "-N"});
    // The diagnostics are compared as a whole, blanks and tabs included, so any change to a
    // message in this path has to be made here too.
    EXPECT_EQ(out.text(), "\n **AlyFile()'" + source +
                              "' ** \t\n tos:'66' be:'0' pc:'2' latex:'0' ansi:'0' mac.'0' "
                              "- fsys:Dos - scores\n-SetTab to:  survive -\n-SetNyl to: survive - \nNeue Datei:'" +
                              source + "-N' \n\n\n");
}

// With r_modus 0 the original moves to the -BAK name and the converted text takes over the
// source's name, the reverse of a run that leaves the source alone and adds a suffix to the
// output.
TEST_F(RunTest, BackupModeKeepsTheSource) {
    options.r_modus = 0;
    std::string source = folder.write("notes", "K\x84se\n");
    RunResult result = convert(source);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(ReadFile(source + "-BAK"), "K\x84se\n");
    EXPECT_EQ(ReadFile(source), "K\xC3\xA4se\n");
    // The rename is told before the output's lines, in the order of a run that renames first.
    EXPECT_NE(out.text().find("\n rename: '" + source + "' \n \t to: '" + source + "-BAK' \nNeue Datei:'" + source +
                              "' \n\n\n"),
              std::string::npos)
        << out.text();

    // Converting again replaces the first backup with the converted text.
    ASSERT_TRUE(convert(source).ok);
    EXPECT_EQ(ReadFile(source + "-BAK"), "K\xC3\xA4se\n");
}

// A file without bytes still goes through the full backup path: it is renamed and an empty output
// appears under its name. There is no position to report, so the host gets no progress call, and
// no character set or line end is found.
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

// Pins the exact positions for three lengths: 5 bytes report each index, 100 bytes report from 10
// in steps of 11 up to 98, and 101 bytes report the odd indices. The length itself is never among
// them.
TEST_F(RunTest, ProgressCallPositions) {
    struct Case {
        std::size_t size;
        std::vector<int64_t> positions;
    } cases[] = {{5, {0, 1, 2, 3, 4}}, {100, {10, 21, 32, 43, 54, 65, 76, 87, 98}}, {101, {}}};
    // Fills in 1, 3, 5 and so on up to 99, which makes 50 positions for the 101 bytes.
    for (int i = 1; i < 101; i += 2) cases[2].positions.push_back(i);
    for (const Case& c : cases) {
        // The host lives as long as the test, so without this the positions of the earlier sizes
        // would stand in front.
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

// Values 0 and 3 of nyl_mod drop the NUL, 1 puts a blank in its place and 2 keeps it. In mode 52
// the kept NUL is followed by a visible [x 0], which makes the 8 bytes of the last row.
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
        // The explicit length matters: built from the bare literal, the string would end at the
        // NUL and hold only the a.
        std::string source = folder.write("nul", std::string("a\0b", 3));
        RunResult result = convert(source);
        ASSERT_TRUE(result.ok);
        // The name is taken from the result because the suffix changes with the mode.
        EXPECT_EQ(ReadFile(result.output), c.out) << c.nyl << " " << c.mode;
    }
}

// An entry can make the conversion consume bytes after its own. Here c stands at index 2 and asks
// for two more, indices 3 and 4, but the input ends after index 3. The run has to end there
// without reading on.
TEST_F(RunTest, SkipCountPastTheEndStopsTheRun) {
    Table table;
    Detection none;
    RunConfig config;
    config.options = &options;
    BuildTable(table, none, config);
    table['c'].setb(2);
    test::CollectingSink sink;
    const std::string input = "abcX";  // c would consume X and one byte more
    // Running out of input inside a skip counts as a normal end, so the call still returns true,
    // and X is consumed without being written.
    ASSERT_TRUE(ConvertBytes(reinterpret_cast<const unsigned char*>(input.data()), 4, table, 0, nullptr, sink));
    EXPECT_EQ(sink.text, "abc");
}

// The text shown depends on both the mode and the bytes: in mode 3 UTF-8 gives --Be-- but a
// quotation mark before a letter gives --LateX--, and in mode 50 the host is told nothing.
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

// The pairs of quotation mark and letter turn into umlauts and sharp s, so the file's Gr"u"se
// becomes Grüße. A doubled quotation mark shields the letter after it: ""a comes out unchanged.
TEST_F(RunTest, LatexModeRewritesPairs) {
    options.pop_ind = 3;
    std::string source = folder.write("latex.tex", "Gr\"u\"se, \"\"a\n");
    RunResult result = convert(source);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.detection.ostyle, kCharsetLatex);
    EXPECT_EQ(ReadFile(source + "-N"), "Gr\xC3\xBC\xC3\x9F"
                                       "e, \"\"a\n");
    EXPECT_NE(out.text().find("\n RAM wegen Latex gemapt.."), std::string::npos);
    // The pairs are replaced for the output only; the file on disk must keep them.
    EXPECT_EQ(ReadFile(source), "Gr\"u\"se, \"\"a\n");
}

TEST_F(RunTest, HtmlOutputIsTyped) {
    options.pop_ind = 1;
    std::string source = folder.write("page", "\xC3\xA4\n");
    ASSERT_TRUE(convert(source).ok);
    // Whether a file can carry attributes depends on the file system, so a trial attribute is
    // written in the same folder first. WriteAttr returns the number of bytes written, and
    // anything but 1 skips the type check, after the conversion itself has been checked.
    BNode probe(folder.write("probe", "").c_str());
    if (probe.WriteAttr("probe", B_RAW_TYPE, 0, "1", 1) != 1) GTEST_SKIP() << "no user attributes here";
    BNode node((source + ".html").c_str());
    BNodeInfo info(&node);
    char type[B_MIME_TYPE_LENGTH];
    ASSERT_EQ(info.GetType(type), B_OK);
    EXPECT_STREQ(type, "text/html");
}

// The add-on writes UTF-8 under the source's name and keeps a backup, whatever options say. The
// pair "a at the end stays as it is, and the host gets neither style nor progress although one is
// set.
TEST_F(RunTest, AddonConvertsInPlaceQuietly) {
    options.pop_ind = 52;  // the add-on ignores the desktop's options
    // In a desktop run this value would leave the source in place and write a new file, so the
    // backup below shows that it is ignored.
    options.r_modus = 1;
    std::string source = folder.write("addon", "K\x84se\r\n\"a");
    RunResult result = convert(source, Deliverable::kAddon);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(ReadFile(source), "K\xC3\xA4se\n\"a");
    EXPECT_EQ(ReadFile(source + "-BAK"), "K\x84se\r\n\"a");
    EXPECT_TRUE(host.styles.empty());
    EXPECT_TRUE(host.progress.empty());
    // The rename is reported when it happens, once the result is written, and the lines of the
    // output's opening and writing after it.
    EXPECT_EQ(out.text(), "\t\n rename: '" + source + "' \n \t to: '" + source + "-BAK'\n\n\n");
}

// Converting in place, as -b and the add-on do, must not turn UTF-8 text whose
// only non-ASCII characters are punctuation into mojibake.
TEST_F(RunTest, Utf8PunctuationSurvivesAnInPlaceRunOfEitherDeliverable) {
    // Every character above 7F here is a three-byte sequence, such as E2 80 9E for the low
    // quotation mark; there is no letter among them to help the detection.
    const std::string text = "\xE2\x80\x9EGut\xE2\x80\x9C \xE2\x80\x93 5 \xE2\x82\xAC \xE2\x80\xA6\n";
    options.r_modus = 0;
    for (Deliverable deliverable : {Deliverable::kProgram, Deliverable::kAddon}) {
        // Each deliverable gets a folder of its own, so a backup left by the first run cannot
        // satisfy the check of the second.
        TempFolder here;
        const std::string source = here.write("notes.txt", text);
        RunResult result = convert(source, deliverable);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.detection.ostyle, kCharsetUtf8);
        EXPECT_EQ(ReadFile(source), text);
        EXPECT_EQ(ReadFile(source + "-BAK"), text);
        EXPECT_EQ(result.raw_bytes, 0);
    }
    // Bytes that the preset leaves as they are are counted, for the add-on
    // too: Windows' opening quotation mark in ANSI text.
    TempFolder here;
    RunResult result = convert(here.write("ansi.txt", "caf\xE9 \x93gut\x94\n"), Deliverable::kAddon);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.detection.ostyle, kCharsetAnsi);
    // Three bytes lie above 7F here, E9, 93 and 94, and just one of them counts as raw. The
    // misread count is kept apart from it.
    EXPECT_EQ(result.raw_bytes, 1);
    EXPECT_EQ(result.misread, 1);
}

// A value of r_modus outside the known ones must fall to the choice that does not rename the
// source.
TEST_F(RunTest, UnknownNamingValueWritesANewFile) {
    options.r_modus = 7;
    std::string source = folder.write("r7", "x\n");
    RunResult result = convert(source);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.output, source + "-N");
    EXPECT_FALSE(Exists(source + "-BAK"));
}

// Texts long enough to be written while they are detected, each the same
// file in two folders: converted once detecting first, once writing while it
// detects. Both must leave the same files and say and show the same.
// The suite runs this once more on one core, where the conversion scans the
// text itself; a desktop run there shows no progress, which it would hold
// until the end.
class WriteWhileDetectingTest : public ::testing::Test {
protected:
    // Everything one conversion writes to or reports through, so that nothing of the first run can
    // show up in the second.
    struct Run {
        TempFolder folder;
        RecordingHost host;
        CapturedStream out;
        RunResult result;
    };

    // Without helper threads less can be written during detection, so both the host and the
    // expected outcome depend on this.
    static bool oneCore() { return Workers::Shared().helpers() == 0; }

    enum class Refusal { kNone, kFolderAtTheName, kWriteFailsHalfway };

    // Converts the text into plain and then into meanwhile, with configs that differ only in
    // write_while_detecting. The size limit and the signal handling belong to the whole process,
    // so they are set and put back around each conversion.
    void convertBoth(const std::string& text, Options options, Deliverable deliverable, Refusal refusal) {
        for (Run* run : {plain.get(), meanwhile.get()}) {
            RunConfig config;
            config.deliverable = deliverable;
            config.options = &options;
            config.diag = Diagnostics(run->out.stream());
            // The same rule holds for both runs, so on one core the two call lists of a desktop
            // run are empty and still compare equal.
            config.host = oneCore() && deliverable == Deliverable::kProgram ? nullptr : &run->host;
            config.exports = &kExportStage;
            config.write_while_detecting = run == meanwhile.get();
            const std::string source = run->folder.write("big.txt", text);
            // A folder where the output would go refuses it.
            if (refusal == Refusal::kFolderAtTheName) std::filesystem::create_directory(source + "-N");
            // Beyond a file size limit a write fails.
            rlimit before{};
            getrlimit(RLIMIT_FSIZE, &before);
            // By default this signal ends the process when a write passes the limit. Ignored, it
            // lets the write fail with an error that the conversion can report.
            const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
            if (refusal == Refusal::kWriteFailsHalfway) {
                // Only the soft limit drops, to about 2.5 MiB for a text of 5 MiB. The hard limit
                // stays, since a process without privileges could not raise it again.
                const rlimit halfway{text.size() / 2, before.rlim_max};
                setrlimit(RLIMIT_FSIZE, &halfway);
            }
            run->result = AlyBFile(source.c_str(), config);
            // This has to come before the next round, which writes the full source again and would
            // fail under the halved limit.
            setrlimit(RLIMIT_FSIZE, &before);
            std::signal(SIGXFSZ, oldSignal);
        }
    }

    // Makes texts from two folders comparable: a path like <folder>/big.txt-N becomes
    // DIR/big.txt-N. The search starts over after each replacement, so the folder must not be
    // empty or occur in DIR, or the loop would not end.
    static std::string withoutFolder(std::string text, const std::string& folder) {
        for (std::size_t at; (at = text.find(folder)) != std::string::npos;) text.replace(at, folder.size(), "DIR");
        return text;
    }

    // Every name in a folder, hidden ones too, with the bytes of each file.
    static std::map<std::string, std::string> contents(const TempFolder& folder) {
        // The map sorts by name, because the order in which a directory is listed is not fixed.
        std::map<std::string, std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            found[entry.path().filename().string()] = entry.is_directory() ? "(folder)" : ReadFile(entry.path());
        return found;
    }

    // Compares everything that a user or caller can see of the two runs. The flag
    // written_while_detecting is left out, since the two runs are meant to differ in it.
    void expectAlike() {
        Run& p = *plain;
        Run& m = *meanwhile;
        const RunResult& a = p.result;
        const RunResult& b = m.result;
        EXPECT_EQ(a.ok, b.ok);
        EXPECT_EQ(withoutFolder(a.error, p.folder.path()), withoutFolder(b.error, m.folder.path()));
        EXPECT_EQ(withoutFolder(a.output, p.folder.path()), withoutFolder(b.output, m.folder.path()));
        EXPECT_EQ(a.detection.ostyle, b.detection.ostyle);
        EXPECT_EQ(a.detection.fstyle, b.detection.fstyle);
        EXPECT_EQ(a.detection.utf8_check_decided, b.detection.utf8_check_decided);
        EXPECT_EQ(a.detection.latex_pairs, b.detection.latex_pairs);
        EXPECT_EQ(a.raw_bytes, b.raw_bytes);
        EXPECT_EQ(withoutFolder(p.out.text(), p.folder.path()), withoutFolder(m.out.text(), m.folder.path()));
        // The sizes must agree before the loop, which uses one index for both lists. A failed
        // assertion leaves only this function, so the test goes on with the next case.
        ASSERT_EQ(p.host.calls.size(), m.host.calls.size());
        for (std::size_t i = 0; i < p.host.calls.size(); ++i)
            ASSERT_EQ(withoutFolder(p.host.calls[i], p.folder.path()), withoutFolder(m.host.calls[i], m.folder.path()))
                << "call " << i;
        // EXPECT_EQ would print both maps on a failure, megabytes of text; this form prints just
        // the expression.
        EXPECT_TRUE(contents(p.folder) == contents(m.folder));
    }

    std::unique_ptr<Run> plain, meanwhile;
};

// Appends whole lines until the size is reached, so the text may exceed it by less than one line
// and no multi-byte character is cut. The line must not be empty, or the loop would never end.
std::string repeated(const std::string& line, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes) text += line;
    return text;
}

TEST_F(WriteWhileDetectingTest, SaysAndLeavesWhatDetectingFirstDoes) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const std::string pc = "Sch\x94ne Gr\x81\xE1"
                           "e aus K\x94ln, \x84rger \x9A"
                           "berall und \x8E"
                           "pfel.";
    const std::string ascii = "Nothing but plain letters on this line, none above 7F.\n";
    // Only a and the quotation marks: the Mac set scores more until the
    // whole text has passed the UTF-8 check.
    const std::string quoted = "\xE2\x80\x9C"
                               "Das w\xC3\xA4re sch\xC3\xA4"
                               "dlich\xE2\x80\x9D, sagte er.\n";
    struct Case {
        const char* what;
        std::string text;
        int32_t mode;
        // Goes to r_modus: 0 moves the source to a backup, 1 writes a new file beside it.
        int32_t naming;
        Deliverable deliverable;
        Refusal refusal;
        bool kept;           // what was written meanwhile stays
        bool keptOnOneCore;  // there only a first part of an 8-bit set is written meanwhile
    };
    constexpr Refusal none = Refusal::kNone;
    // The texts have about 5 MiB. Where they are joined from 2 and 3 MiB, the later part
    // contradicts what the first part suggests, so output begun early has to be given up. The row
    // with the stray carriage return is the counterpart: its oddity comes at the very start, and
    // the early output stays.
    const Case cases[] = {
        {"PC text", repeated(pc + "\r\n", 5 * kMiB), 0, 1, Deliverable::kProgram, none, true, true},
        {"PC text, backup", repeated(pc + "\r\n", 5 * kMiB), 0, 0, Deliverable::kProgram, none, true, true},
        {"PC text, add-on", repeated(pc + "\r\n", 5 * kMiB), 0, 1, Deliverable::kAddon, none, true, true},
        {"PC text, output refused", repeated(pc + "\r\n", 5 * kMiB), 0, 1, Deliverable::kProgram,
         Refusal::kFolderAtTheName, true, true},
        {"PC text, a write that fails halfway", repeated(pc + "\r\n", 5 * kMiB), 0, 0, Deliverable::kProgram,
         Refusal::kWriteFailsHalfway, true, true},
        {"carriage returns only after the first part, a write that fails halfway",
         repeated(pc + "\n", 2 * kMiB) + repeated(pc + "\r\n", 3 * kMiB), 0, 1, Deliverable::kAddon,
         Refusal::kWriteFailsHalfway, false, false},
        {"UTF-8 decided by the check", repeated(quoted, 5 * kMiB), 0, 1, Deliverable::kProgram, none, true, false},
        {"umlauts only after the first part", repeated(ascii, 2 * kMiB) + repeated(pc + "\n", 3 * kMiB), 0, 1,
         Deliverable::kProgram, none, false, false},
        {"carriage returns only after the first part", repeated(pc + "\n", 2 * kMiB) + repeated(pc + "\r\n", 3 * kMiB),
         0, 1, Deliverable::kProgram, none, false, false},
        {"the Atari set's bytes after the first part",
         repeated(pc + "\n", 2 * kMiB) + repeated("\x82\x9E\xBD\n", 3 * kMiB), 0, 1, Deliverable::kAddon, none, false,
         false},
        {"a byte that breaks the UTF-8 check late", repeated(quoted, 2 * kMiB) + "\x84\n" + repeated(quoted, 3 * kMiB),
         0, 1, Deliverable::kProgram, none, false, false},
        {"UTF-8 after the first part, exported with another name",
         repeated(ascii, 2 * kMiB) + repeated("Gr\xC3\xBC\xC3\x9F"
                                              "e \xC3\xA4\xC3\xB6\n",
                                              3 * kMiB),
         23, 1, Deliverable::kProgram, none, false, false},
        {"UTF-8 exported to the PC set", repeated(quoted, 5 * kMiB), 23, 1, Deliverable::kProgram, none, true, false},
        // One carriage return, right after the first line feed, makes the
        // line ends CR LF for the whole text.
        {"a stray carriage return after the first line feed", pc + "\n\r" + repeated(pc + "\n", 5 * kMiB), 0, 1,
         Deliverable::kProgram, none, true, true},
        {"LaTeX pairs after the first part", repeated(ascii, 2 * kMiB) + repeated("Gr\"u\"se, \"a \"o \"s\n", 3 * kMiB),
         3, 0, Deliverable::kProgram, none, false, false},
    };
    for (const Case& c : cases) {
        // Names the row in failures reported from expectAlike, which does not know the case.
        SCOPED_TRACE(c.what);
        // Each row uses the name big.txt, so both runs start in new folders with empty recorders.
        plain = std::make_unique<Run>();
        meanwhile = std::make_unique<Run>();
        Options options;
        options.pop_ind = c.mode;
        options.r_modus = c.naming;
        convertBoth(c.text, options, c.deliverable, c.refusal);
        const bool refused = c.refusal != none;
        EXPECT_EQ(plain->result.ok, !refused) << plain->result.error;
        EXPECT_FALSE(plain->result.written_while_detecting);
        // A refused run must report false whatever the row says, so kept has no effect in the rows
        // with a refusal.
        EXPECT_EQ(meanwhile->result.written_while_detecting, (oneCore() ? c.keptOnOneCore : c.kept) && !refused);
        expectAlike();
    }
}

}  // namespace
}  // namespace glyfto
