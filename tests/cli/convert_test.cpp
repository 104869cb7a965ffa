// Runs the built glyfto-convert as a child process on files in a scratch folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/idle_child.h"
#include "support/temp_folder.h"

namespace glyfto {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempFolder;
using Args = std::vector<std::string>;

// What a finished child left behind: its exit status and the text of its two output streams.
struct Outcome {
    // Stays -1 when a helper cannot create its pipe. No exit status has that value, so a check for
    // 0, 1 or 2 fails.
    int status = -1;
    std::string out, err;
};

// stdout_path: where standard output goes; empty for a capture. file_limit:
// the largest file the program may write.
Outcome runConvert(const std::string& cwd, const Args& args, const std::string& input = {},
                   const std::string& stdout_path = {}, rlim_t file_limit = RLIM_INFINITY) {
    // The streams live in a folder of their own, so a listing of cwd shows just the test's files
    // and those the program wrote.
    TempFolder io;
    // Input and output are regular files, not pipes. The child can therefore write any amount
    // while the parent simply waits for its end, with no pipe to fill up and block it.
    std::string in = io.write("in", input), out = stdout_path.empty() ? io.file("out") : stdout_path,
                err = io.file("err");
    pid_t child = fork();
    if (child == 0) {
        // The pointers refer to the strings in args, which the child has in its own copy of the
        // memory until execv replaces it. The casts are needed because execv takes pointers to
        // non-const characters.
        std::vector<char*> argv{const_cast<char*>(GLYFTO_CONVERT)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Opened before the chdir below, so a relative stdout_path would be looked up from the
        // test's own working directory and not from cwd.
        int fds[] = {open(in.c_str(), O_RDONLY), open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                     open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
        // With 0 to 2 open in the test runner, the new descriptors lie above 2, and no dup2
        // overwrites one that is still to be copied.
        for (int i = 0; i < 3; ++i) dup2(fds[i], i);
        // The limit survives execv. A write beyond it raises SIGXFSZ, which ends a process by
        // default; where that signal is ignored, the write fails with EFBIG instead.
        rlimit limit{file_limit, file_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
        if (chdir(cwd.c_str()) == 0) execv(argv[0], argv.data());
        // Reached only if chdir or execv failed. _exit skips the exit handlers and buffers copied
        // from the test runner, which would otherwise run or be flushed twice. 127 is what a shell
        // gives for a command it cannot find.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Outcome o;
    // An exit status is passed on as it is; a child ended by signal 9 gives 128 + 9 = 137, so a
    // crash cannot be mistaken for the program's own 1 or 2.
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // A path named by the caller is not read back: /dev/full, for one, would deliver zero bytes
    // without end.
    if (stdout_path.empty()) o.out = ReadFile(out);
    o.err = ReadFile(err);
    return o;
}

// An empty text counts as a missing sample. The check is an EXPECT because an ASSERT returns
// without a value and cannot stand in a function that returns a string.
std::string sampleFile(const std::string& name) {
    std::string text = ReadFile(std::string(GLYFTO_SAMPLES) + "/" + name);
    EXPECT_FALSE(text.empty()) << "no sample " << name;
    return text;
}

// The names are sorted because a directory iterator gives them in no fixed order. Hidden files and
// subfolders are included, so a temporary file left behind shows up in a comparison.
std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The LaTeX sample as UTF-8: each umlaut pair becomes its letter.
std::string latexAsUtf8(std::string text) {
    // Each pair is a quotation mark and a letter, so Gr"u"se becomes Grüße. The search below
    // starts at the front after every replacement and still ends, because no replacement contains
    // a quotation mark.
    const std::pair<std::string, std::string> pairs[] = {{"\"a", "ä"}, {"\"o", "ö"}, {"\"u", "ü"}, {"\"A", "Ä"},
                                                         {"\"O", "Ö"}, {"\"U", "Ü"}, {"\"s", "ß"}};
    for (const auto& [from, to] : pairs)
        for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    return text;
}

TEST(ExitStatus, AFileTooLargeToWriteFailsAndChangesNothing) {
    TempFolder folder;
    // Three times the limit of 100000 bytes given below, and plain ASCII, so that the converted
    // text is just as much too long.
    const std::string big(300000, 'x');
    folder.write("big.txt", big);
    for (const char* naming : {"-b", "-n"}) {
        // Both ways of naming are tried because "-b" also has to move the source aside; a failed
        // write must not leave it under its backup name.
        Outcome o = runConvert(folder.path(), {naming, "big.txt"}, {}, {}, 100000);
        EXPECT_EQ(o.status, 1) << naming;
        EXPECT_NE(o.err.find("big.txt: write failed"), std::string::npos) << o.err;
        // Neither a partial output nor a backup may remain. The comparison of the contents that
        // follows shows that the source itself was not cut short.
        EXPECT_EQ(listing(folder.path()), std::vector<std::string>{"big.txt"}) << naming;
        EXPECT_EQ(ReadFile(folder.file("big.txt")), big);
    }
}

TEST(Samples, EachConvertsToTheUtf8LetterWithOneSummaryLine) {
    const std::string letter = sampleFile("letter-utf8.txt");
    const std::string latex = sampleFile("letter-latex.tex");
    struct Case {
        const char* file;
        Args options;
        const char* found;
        std::string expected;
    };
    // clang-format off
    const Case cases[] = {
        {"letter-tos.txt", {}, "TOS, CR LF", letter},
        {"letter-pc.txt", {}, "PC, CR LF", letter},
        {"letter-mac.txt", {}, "Mac, CR", letter},
        {"letter-ansi.txt", {}, "ANSI, CR LF", letter},
        {"letter-utf8.txt", {}, "UTF-8, LF", letter},
        {"letter-latex.tex", {"-m", "latex"}, "LaTeX, LF", latexAsUtf8(latex)},
        // LaTeX notation is looked for only in mode latex.
        {"letter-latex.tex", {}, "no known set, LF", latex},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Adds the sample's name to each failure below, since all the cases share the same lines
        // of checks.
        SCOPED_TRACE(c.file);
        TempFolder folder;
        const std::string source = sampleFile(c.file);
        folder.write(c.file, source);
        Args args = c.options;
        args.push_back(c.file);
        Outcome o = runConvert(folder.path(), args);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, "");
        // The whole of standard error is compared, so a second line or a warning fails as well.
        // For the PC sample it reads "letter-pc.txt: PC, CR LF -> letter-pc.txt-N".
        EXPECT_EQ(o.err, std::string(c.file) + ": " + c.found + " -> " + c.file + "-N\n");
        EXPECT_EQ(ReadFile(folder.file(std::string(c.file) + "-N")), c.expected);
        EXPECT_EQ(ReadFile(folder.file(c.file)), source);
    }
}

TEST(Samples, ExportToPcAndBackGivesTheTextAgain) {
    // The export covers the umlauts, ß and a few signs such as the degree sign.
    const std::string text = "Grüße, Öl, Ärger, Übel, 23 °C\n";
    TempFolder folder;
    folder.write("t.txt", text);
    ASSERT_EQ(runConvert(folder.path(), {"-m", "pc", "t.txt"}).status, 0);
    // The literal is split because a hex escape takes every hex digit after it: "\xE1" followed
    // directly by "e" would be read as one longer escape. The LF of the text has become CR LF.
    EXPECT_EQ(ReadFile(folder.file("t.txtP")), "Gr\x81\xE1"
                                               "e, \x99l, \x8Erger, \x9A"
                                               "bel, 23 \xF8"
                                               "C\r\n");
    // No set is named here, so detection has to recognise the exported bytes by itself before the
    // way back can succeed.
    Outcome back = runConvert(folder.path(), {"t.txtP"});
    EXPECT_EQ(back.err, "t.txtP: PC, CR LF -> t.txtP-N\n");
    EXPECT_EQ(ReadFile(folder.file("t.txtP-N")), text);
}

TEST(Detect, OneLinePerFileAndNothingWritten) {
    TempFolder folder;
    for (const char* name : {"letter-tos.txt", "letter-pc.txt", "letter-mac.txt", "letter-ansi.txt", "letter-utf8.txt",
                             "letter-latex.tex"})
        folder.write(name, sampleFile(name));
    folder.write("empty", "");
    // Taken before the run so that the listing afterwards can be compared with it, whatever files
    // were put in.
    const std::vector<std::string> before = listing(folder.path());
    Outcome o = runConvert(folder.path(), {"--detect", "letter-tos.txt", "letter-pc.txt", "letter-mac.txt",
                                           "letter-ansi.txt", "letter-utf8.txt", "letter-latex.tex", "empty"});
    EXPECT_EQ(o.status, 0);
    // The fields are separated by tabs: name, set, line ends and how the set was decided. The
    // LaTeX sample gives "none" because its notation is not looked for in the default mode, and
    // the empty file has neither a set nor line ends.
    EXPECT_EQ(o.out, "letter-tos.txt\ttos\tcrlf\tscores\n"
                     "letter-pc.txt\tpc\tcrlf\tscores\n"
                     "letter-mac.txt\tmac\tcr\tscores\n"
                     "letter-ansi.txt\tansi\tcrlf\tscores\n"
                     "letter-utf8.txt\tutf8\tlf\tscores\n"
                     "letter-latex.tex\tnone\tlf\tscores\n"
                     "empty\tnone\tnone\tscores\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(listing(folder.path()), before);

    // The same sample with mode latex: now the notation counts and the set is named.
    o = runConvert(folder.path(), {"-d", "-m", "latex", "letter-latex.tex"});
    EXPECT_EQ(o.out, "letter-latex.tex\tlatex\tlf\tscores\n");
}

TEST(Detect, StandardInputIsNamedDashAndAFailingFileDoesNotStopTheOthers) {
    TempFolder folder;
    folder.write("mac", sampleFile("letter-mac.txt"));
    std::filesystem::create_directory(folder.file("folder"));
    // The two bad names stand before and between the good ones. They leave no line on standard
    // output, only a message on standard error, and turn the exit status into 1.
    Outcome o = runConvert(folder.path(), {"-d", "missing", "-", "folder", "mac"}, sampleFile("letter-tos.txt"));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "-\ttos\tcrlf\tscores\nmac\tmac\tcr\tscores\n");
    EXPECT_NE(o.err.find("glyfto-convert: missing: cannot open"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("glyfto-convert: folder: is a folder"), std::string::npos) << o.err;
}

// Standard input is detected piece by piece as it arrives: a text whose
// telling bytes and CR LF line ends come only after the first 128 KiB must
// get the decision that the same text gives as a file.
TEST(Detect, StandardInputDecidesAsTheFileDoesWhenTheTellingBytesComeLate) {
    TempFolder folder;
    // 200 KiB, or 204800 letters, so the first telling byte lies well behind the first 131072
    // bytes.
    const std::string plain(200 << 10, 'a');
    for (const std::string& late : {std::string("\r\nGr\x81\xE1"
                                                "e aus K\x94ln\r\n"),
                                    std::string("Gr\xC3\xBC\xC3\x9F"
                                                "e\n"),
                                    std::string("Gr\x9A\x8A"
                                                "e\r")}) {
        // The telling part comes twice with 1000 plain letters between, so the text also goes on
        // after the first late bytes.
        const std::string text = plain + late + plain.substr(0, 1000) + late;
        folder.write("late.txt", text);
        Outcome file = runConvert(folder.path(), {"-d", "late.txt"});
        Outcome piped = runConvert(folder.path(), {"-d", "-"}, text);
        ASSERT_EQ(file.status, 0) << file.err;
        EXPECT_EQ(piped.status, 0) << piped.err;
        // The two lines may differ in the name alone. Everything from the first tab of the file's
        // line on is kept and "-" put before it.
        EXPECT_EQ(piped.out, "-" + file.out.substr(file.out.find('\t')));
        // Guards the comparison above: if both runs found no set they would agree as well, and the
        // test would show nothing about the late bytes.
        EXPECT_EQ(file.out.find("\tnone\t"), std::string::npos) << "the late bytes decide: " << file.out;
    }
}

TEST(Naming, NewFilesTakeTheSuffixOfTheMode) {
    // clang-format off
    const std::pair<const char*, const char*> cases[] = {
        {"utf8", "-N"}, {"html", ".html"}, {"7bit", "7"}, {"latex", "-N"}, {"tos", "T"}, {"mac", "M"},
        {"upper", "U"}, {"pc", "P"},       {"ansi", "A"}, {"addnl", "a"},  {"dec", "d"}, {"hex", "h"},
        {"gfx", "G"},   {"table", "-N"},
    };
    // clang-format on
    for (auto [mode, suffix] : cases) {
        SCOPED_TRACE(mode);
        TempFolder folder;
        folder.write("notes.txt", sampleFile("letter-utf8.txt"));
        // "-n" is given although it is the default, so the naming does not rest on the default
        // here.
        Outcome o = runConvert(folder.path(), {"-n", "-m", mode, "notes.txt"});
        EXPECT_EQ(o.status, 0) << o.err;
        const std::string output = std::string("notes.txt") + suffix;
        EXPECT_EQ(o.err, "notes.txt: UTF-8, LF -> " + output + "\n");
        // The suffix is appended to the full name, as in "notes.txt.html". The source is a prefix
        // of the output's name and therefore sorts first.
        EXPECT_EQ(listing(folder.path()), (std::vector<std::string>{"notes.txt", output}));
    }
}

TEST(Naming, BackupKeepsTheSourceAndReplacesIt) {
    TempFolder folder;
    const std::string source = sampleFile("letter-ansi.txt");
    folder.write("brief.txt", source);
    Outcome o = runConvert(folder.path(), {"-b", "brief.txt"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "brief.txt: ANSI, CR LF -> brief.txt (source kept as brief.txt-BAK)\n");
    EXPECT_EQ(ReadFile(folder.file("brief.txt-BAK")), source);
    EXPECT_EQ(ReadFile(folder.file("brief.txt")), sampleFile("letter-utf8.txt"));
    // With "-b" exactly two files remain: the converted text under the old name and the untouched
    // bytes under "-BAK". No "-N" file may appear.
    EXPECT_EQ(listing(folder.path()), (std::vector<std::string>{"brief.txt", "brief.txt-BAK"}));
}

TEST(StandardInput, EveryModeGivesTheBytesTheFileRunWrites) {
    const char* modes[] = {"utf8", "html", "7bit",  "latex", "tos", "mac", "upper",
                           "pc",   "ansi", "addnl", "dec",   "hex", "gfx", "table"};
    for (const char* sample : {"letter-utf8.txt", "letter-tos.txt", "letter-latex.tex"}) {
        const std::string input = sampleFile(sample);
        for (const char* mode : modes) {
            // Three samples and fourteen modes share these checks, so a failure needs both names
            // to be found again.
            SCOPED_TRACE(std::string(sample) + " " + mode);
            TempFolder folder;
            folder.write("f", input);
            ASSERT_EQ(runConvert(folder.path(), {"-q", "-m", mode, "f"}).status, 0);
            const std::vector<std::string> written = listing(folder.path());
            // Must hold before written[1] is read below. "f" sorts before "f" with a suffix, so
            // index 1 is the output whatever the mode appends.
            ASSERT_EQ(written.size(), 2u);
            Outcome o = runConvert(folder.path(), {"-m", mode, "-"}, input);
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.out, ReadFile(folder.file(written[1])));
            // Searching backwards from position 0 can match only at the very start, so a result of
            // 0 means that the text begins with "-: ".
            EXPECT_EQ(o.err.rfind("-: ", 0), 0u) << o.err;
            // Reading from standard input must not add a file to the working folder.
            EXPECT_EQ(listing(folder.path()), written);
        }
    }
}

TEST(StandardInput, ConvertsAndReports) {
    TempFolder folder;
    Outcome o = runConvert(folder.path(), {"-"}, sampleFile("letter-mac.txt"));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, sampleFile("letter-utf8.txt"));
    EXPECT_EQ(o.err, "-: Mac, CR -> standard output\n");

    // The length is given because the text contains a zero byte, at which a plain literal would
    // end: A, 84, 0, CR and LF make 5 bytes.
    o = runConvert(folder.path(), {"-q", "-m", "hex", "-z", "keep", "-"}, std::string("A\x84\0\r\n", 5));
    // The 14 bytes are A, the five of "[x84]", the zero byte kept by "-z keep", the five of "[x
    // 0]", then CR and LF. The zero byte is thus both kept and spelled out.
    EXPECT_EQ(o.out, std::string("A[x84]\0[x 0]\r\n", 14));
    EXPECT_EQ(o.err, "");

    // Empty input is a success with a summary, not an error.
    o = runConvert(folder.path(), {"-"}, "");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "-: no known set, no line ends -> standard output\n");
}

TEST(StandardInput, AFullOutputIsAFailure) {
    TempFolder folder;
    // /dev/full accepts being opened but refuses each write with "No space left on device", so the
    // failure shows only when the program writes.
    Outcome o = runConvert(folder.path(), {"-"}, sampleFile("letter-pc.txt"), "/dev/full");
    EXPECT_EQ(o.status, 1);
    // The comparison covers all of standard error: after a failed write there must be no summary
    // line claiming a conversion.
    EXPECT_EQ(o.err, "glyfto-convert: -: cannot write to standard output: No space left on device\n");
}

TEST(ExitStatus, AFailingFileAmongGoodOnesGivesOneAndTheOthersConvert) {
    TempFolder folder;
    folder.write("a.txt", sampleFile("letter-tos.txt"));
    folder.write("b.txt", sampleFile("letter-pc.txt"));
    std::filesystem::create_directory(folder.file("sub"));
    // The two failing names stand between the good ones, so b.txt converts only if the run goes on
    // after a failure.
    Outcome o = runConvert(folder.path(), {"a.txt", "missing.txt", "sub", "b.txt"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("a.txt: TOS, CR LF -> a.txt-N\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("glyfto-convert: missing.txt: "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("glyfto-convert: sub: "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("b.txt: PC, CR LF -> b.txt-N\n"), std::string::npos) << o.err;
    EXPECT_EQ(ReadFile(folder.file("a.txt-N")), sampleFile("letter-utf8.txt"));
    EXPECT_EQ(ReadFile(folder.file("b.txt-N")), sampleFile("letter-utf8.txt"));
    EXPECT_EQ(listing(folder.path()), (std::vector<std::string>{"a.txt", "a.txt-N", "b.txt", "b.txt-N", "sub"}));

    // "-q" silences the summaries, not the errors.
    o = runConvert(folder.path(), {"-q", "missing.txt"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("glyfto-convert: missing.txt: ", 0), 0u) << o.err;
}

TEST(ExitStatus, UsageErrorsGiveTwoAndConvertNothing) {
    TempFolder folder;
    folder.write("a.txt", sampleFile("letter-tos.txt"));
    // clang-format off
    const std::pair<Args, std::string> cases[] = {
        {{"-m", "klingon", "a.txt"}, "unknown mode 'klingon'"},
        {{"--frobnicate", "a.txt"}, "unknown option '--frobnicate'"},
        {{"-m", "pc"}, "no file given"},
        {{"-m", "table", "-u", "nowhere/FreeUserTable", "a.txt"}, "nowhere/FreeUserTable: cannot read the table"},
        {{"-m", "table", "-u", ".", "a.txt"}, ".: "},
    };
    // clang-format on
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        // The file a.txt is good in every case but must stay unconverted: wrong options and an
        // unreadable table have to be noticed before the first file is written.
        Outcome o = runConvert(folder.path(), args);
        // 2 sets a wrong call apart from the 1 given for files that fail.
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        // Only the start is compared. For the table "." that is just the name and a colon, which
        // leaves the reason open.
        EXPECT_EQ(o.err.rfind("glyfto-convert: " + message, 0), 0u) << o.err;
        EXPECT_NE(o.err.find("Try 'glyfto-convert --help'."), std::string::npos);
        EXPECT_EQ(listing(folder.path()), std::vector<std::string>{"a.txt"});
    }
}

TEST(FreeTable, TheNamedTableIsUsedWhateverItsName) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("tables"));
    // Maps 41 to 61, A to a, so "ABBA" becomes "aBBa"; the other table maps 42 to 62, B to b, and
    // gives "AbbA". The results differ, so the second run cannot pass with the first table still
    // in use.
    folder.write("tables/lower-a.tbl", "x41=x61\n");
    folder.write("here.tbl", "x42=x62\n");
    folder.write("in.txt", "ABBA\n");
    Outcome o = runConvert(folder.path(), {"-m", "table", "-u", "tables/lower-a.tbl", "in.txt"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadFile(folder.file("in.txt-N")), "aBBa\n");
    // Writes in.txt-N a second time; the output of the first run is replaced. The table's path is
    // relative to the working folder, as is the input's.
    o = runConvert(folder.path(), {"-m", "table", "-u", "here.tbl", "in.txt"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadFile(folder.file("in.txt-N")), "AbbA\n");
}

TEST(Reporting, QuietPrintsNothingAndVerboseAddsTheRunsOwnLines) {
    TempFolder folder;
    folder.write("a.txt", sampleFile("letter-tos.txt"));
    Outcome quiet = runConvert(folder.path(), {"-q", "a.txt"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");

    Outcome verbose = runConvert(folder.path(), {"-v", "a.txt"});
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(verbose.out, "");
    // The lines are looked for one by one in any order. They belong on standard error, since
    // standard output stays empty even with "-v".
    for (const char* line :
         {" **AlyFile()'a.txt' ** ", "fsys:Dos", "Neue Datei:'a.txt-N'", "a.txt: TOS, CR LF -> a.txt-N\n"})
        EXPECT_NE(verbose.err.find(line), std::string::npos) << line << " in " << verbose.err;
}

// Naming the set the file is in gives what detection gives; LaTeX pairs are
// rewritten in every mode once the set is named.
TEST(From, EachSetGivesTheBytesDetectionGives) {
    const std::pair<const char*, const char*> cases[] = {
        {"letter-tos.txt", "tos"},   {"letter-pc.txt", "pc"},     {"letter-mac.txt", "mac"},
        {"letter-ansi.txt", "ansi"}, {"letter-utf8.txt", "utf8"}, {"letter-latex.tex", "latex"},
    };
    for (auto [file, set] : cases) {
        SCOPED_TRACE(file);
        TempFolder folder;
        folder.write(file, sampleFile(file));
        Args detected = {"-q", file};
        // Detection finds LaTeX only in mode latex, so that run needs the mode. The run with "-f"
        // below gets no mode at all and must still give the same bytes.
        if (std::string(set) == "latex") detected.insert(detected.begin(), {"-m", "latex"});
        ASSERT_EQ(runConvert(folder.path(), detected).status, 0);
        // Written to a name of its own, so the output of the detecting run survives for the
        // comparison.
        Outcome o = runConvert(folder.path(), {"-f", set, "-o", "given", file});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(ReadFile(folder.file("given")), ReadFile(folder.file(std::string(file) + "-N")));
        EXPECT_EQ(ReadFile(folder.file(file)), sampleFile(file));
    }
    // What detection cannot know: Mac text whose only special letter is é (8E, read as TOS).
    TempFolder folder;
    // 8E is é in the Mac set and a lone CR is its line end, so the result has C3 A9 and LF.
    folder.write("mac.txt", "caf\x8E\r");
    Outcome o = runConvert(folder.path(), {"--from", "mac", "-o", "-", "mac.txt"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "caf\xC3\xA9\n");
    EXPECT_EQ(o.err, "mac.txt: Mac, CR -> standard output\n");
}

// A German LaTeX document as babel users write it: the shorthands become the
// letters, TeX's accent commands stay whole, in mode latex and with --from latex.
TEST(Latex, ShorthandsBecomeLettersAndAccentCommandsStay) {
    // Holds both notations. A quotation mark alone starts a shorthand, as in Gr"u"se; after one
    // backslash it belongs to an accent command and stays, as in M\"unchen. After two backslashes,
    // a TeX line break, it starts a shorthand again, so "Argerlich becomes Ärgerlich.
    const std::string document = "\\usepackage[ngerman]{babel}\n"
                                 "Gr\"u\"se aus M\\\"unchen und K{\\\"o}ln.\\\\\n"
                                 "\"Uber das \"Offnen der T\"ur\\\\\"Argerlich: Stra\"se, 20\"\xB7.\n";
    // The accent commands stand here unchanged. The quotation mark followed by B7 has become the
    // degree sign, C2 B0.
    const std::string letters = "\\usepackage[ngerman]{babel}\n"
                                "Gr\xC3\xBC\xC3\x9F"
                                "e aus M\\\"unchen und K{\\\"o}ln.\\\\\n"
                                "\xC3\x9C"
                                "ber das \xC3\x96"
                                "ffnen der T\xC3\xBCr\\\\\xC3\x84rgerlich: Stra\xC3\x9F"
                                "e, 20\xC2\xB0.\n";
    TempFolder folder;
    folder.write("brief.tex", document);
    for (const Args& args :
         {Args{"-m", "latex", "-o", "-", "brief.tex"}, Args{"-f", "latex", "-o", "-", "brief.tex"}}) {
        Outcome o = runConvert(folder.path(), args);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, letters);
        EXPECT_EQ(o.err, "brief.tex: LaTeX, LF -> standard output\n");
    }
}

TEST(Output, GoesToTheNamedFileOrStandardOutputAndNeverOverTheSource) {
    TempFolder folder;
    const std::string source = sampleFile("letter-pc.txt");
    folder.write("in.txt", source);
    ::chmod(folder.file("in.txt").c_str(), 0640);
    std::filesystem::create_directory(folder.file("sub"));
    folder.write("victim", "keep me");
    // The target is relative and is resolved from the link's own folder, so the link leads to the
    // victim beside it.
    std::filesystem::create_symlink("victim", folder.file("link"));

    Outcome o = runConvert(folder.path(), {"-o", "sub/out.txt", "in.txt"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "in.txt: PC, CR LF -> sub/out.txt\n");
    EXPECT_EQ(ReadFile(folder.file("sub/out.txt")), sampleFile("letter-utf8.txt"));
    struct stat st {};
    ASSERT_EQ(::stat(folder.file("sub/out.txt").c_str(), &st), 0);
    // The output takes over the permissions set on the source above, 0640. The mask removes the
    // bits for the file type.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Mode hex gives clearly different bytes, so finding "[x81]" shows that the earlier output was
    // really replaced.
    o = runConvert(folder.path(), {"-q", "-m", "hex", "-o", "sub/out.txt", "in.txt"});
    EXPECT_EQ(o.status, 0) << "an existing output is replaced";
    EXPECT_NE(ReadFile(folder.file("sub/out.txt")).find("[x81]"), std::string::npos);
    EXPECT_EQ(listing(folder.file("sub")), std::vector<std::string>{"out.txt"}) << "no hidden file stays";

    o = runConvert(folder.path(), {"-o", "-", "in.txt"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, sampleFile("letter-utf8.txt"));
    EXPECT_EQ(o.err, "in.txt: PC, CR LF -> standard output\n");

    // "./in.txt" is the source under another spelling, so comparing the names as text would not be
    // enough. Writing through the link would change the victim.
    const std::pair<const char*, const char*> refused[] = {{"in.txt", "is the source itself"},
                                                           {"./in.txt", "is the source itself"},
                                                           {"link", "is a link"},
                                                           {"sub", "is a folder"}};
    for (auto [target, why] : refused) {
        SCOPED_TRACE(target);
        o = runConvert(folder.path(), {"-o", target, "in.txt"});
        // A refused output is a failure of the file, status 1, and not a usage error with status
        // 2.
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find(why), std::string::npos) << o.err;
    }
    // A refusal has to come before anything is written: the source, the link's target and the list
    // of files are all as they were.
    EXPECT_EQ(ReadFile(folder.file("in.txt")), source);
    EXPECT_EQ(ReadFile(folder.file("victim")), "keep me");
    EXPECT_EQ(listing(folder.path()), (std::vector<std::string>{"in.txt", "link", "sub", "victim"}));
}

TEST(KeepDate, TheOutputHasTheSourcesModificationTime) {
    TempFolder folder;
    const std::string in = folder.write("in.txt", sampleFile("letter-tos.txt"));
    // The first entry is the access time, the second the modification time. The nonzero
    // nanoseconds make a copy that keeps whole seconds only fail below.
    const struct timespec old[2] = {{981173106, 0}, {981173106, 123456789}};  // 2001-02-03
    ASSERT_EQ(::utimensat(AT_FDCWD, in.c_str(), old, 0), 0);
    struct stat source {
    }, kept{}, fresh{};
    // The time is read back instead of taken from the array, because a file system may store it
    // more coarsely than it was given.
    ASSERT_EQ(::stat(in.c_str(), &source), 0);
    // The first two runs cover "-k" for a derived and for a named output; the third, without it,
    // is the counter-check.
    for (const Args& args : {Args{"-q", "-k", "in.txt"}, Args{"-q", "--keep-date", "-o", "out.txt", "in.txt"},
                             Args{"-q", "-o", "fresh.txt", "in.txt"}})
        ASSERT_EQ(runConvert(folder.path(), args).status, 0);
    for (const char* name : {"in.txt-N", "out.txt"}) {
        ASSERT_EQ(::stat(folder.file(name).c_str(), &kept), 0);
        EXPECT_EQ(kept.st_mtim.tv_sec, source.st_mtim.tv_sec) << name;
        EXPECT_EQ(kept.st_mtim.tv_nsec, source.st_mtim.tv_nsec) << name;
    }
    ASSERT_EQ(::stat(folder.file("fresh.txt").c_str(), &fresh), 0);
    // The source is dated 2001, so an output with the present time is far more than an hour newer.
    EXPECT_GT(fresh.st_mtim.tv_sec, source.st_mtim.tv_sec + 3600) << "without -k the output is new";

    ASSERT_EQ(runConvert(folder.path(), {"-q", "-k", "-b", "in.txt"}).status, 0);
    // In backup mode in.txt is now the newly written file, so its date must have been carried over
    // from the source it replaced.
    ASSERT_EQ(::stat(in.c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mtim.tv_nsec, source.st_mtim.tv_nsec) << "backup mode";
    EXPECT_EQ(ReadFile(in), sampleFile("letter-utf8.txt"));
}

// A result that looks misread is never passed over in silence: bytes above
// 7F left as they were, bytes not valid UTF-8 passed on, signs between
// letters. Quiet, the warning is a line of its own; valid UTF-8, text whose
// result reads as text and the filters from mode 50 up get none.
TEST(Reporting, AResultThatLooksMisreadIsNeverSilent) {
    const std::string one = "1 character looks misread; try --from";
    // One input with its options and the expected summary. The warning is kept apart from the
    // other fields because its place differs between a normal and a quiet run.
    struct Case {
        // The literals are broken after some escapes so that a following letter such as "a" or "e"
        // is not read as another hex digit.
        std::string input;
        Args options;
        const char* found;  // set and line ends
        const char* named;  // the output of the file
        // Empty when the result must pass without a warning.
        std::string warning;
    } cases[] = {
        {"plain\n", {}, "no known set, LF", "f-N", ""},
        {"caf\xE9 cr\xE8me \xA9\n", {}, "ANSI, LF", "f-N", ""},
        {"Gu\xC3\xAD"
         "a del usuario\n",
         {},
         "UTF-8, LF",
         "f-N",
         ""},
        {sampleFile("letter-utf8.txt") + "\xE2\x80\x9E\n", {}, "UTF-8, LF", "f-N", ""},
        {"kj\xF8p og salg\n", {}, "ANSI, LF", "f-N", ""},
        // Windows' opening quotation mark, which the ANSI preset leaves as it is.
        {"caf\xE9 \x93gut\x94\n", {}, "ANSI, LF", "f-N", one},
        // A cp437 frame, which the scores take for ANSI (C4): a frame is PC.
        {"\xDA\xC4\xC4\xC4\xBF\r\n\xB3 Menu \xB3\r\n\xC0\xC4\xC4\xC4\xD9\r\n", {}, "PC, CR LF", "f-N", ""},
        // A Windows apostrophe, which the Mac reads as í: either set reads a word.
        {"the field\x92s value\r\n", {}, "ANSI, CR LF", "f-N", one},
        // A no-break space in UTF-8, then a lone E6: no set reads words in it.
        {"\xC2\xA0 \xE6 \xE6\n", {}, "UTF-8, LF", "f-N", "2 characters look misread; try --from"},
        // A set given is warned about as the same set detected: the result decides.
        {"the field\x92s value\r\n", {"--from", "ansi"}, "ANSI, CR LF", "f-N", one},
        {"Le prix: 12 \xA4 au caf\xE9.\n", {}, "ANSI, LF", "f-N", one},
        {"Le prix: 12 \xA4 au caf\xE9.\n", {"--from", "ansi"}, "ANSI, LF", "f-N", one},
        {"caf\xE9 cr\xE8me\n", {"--from", "ansi"}, "ANSI, LF", "f-N", ""},
        // The Mac reads "cafÈ crËme": capitals inside words.
        {"caf\xE9 cr\xE8me\n", {"--from", "mac"}, "Mac, LF", "f-N", "2 characters look misread; try --from"},
        {"\"s\"a\"o \xE9\n", {"-m", "latex"}, "LaTeX, LF", "f-N", one},
        {sampleFile("letter-latex.tex"), {"-m", "latex"}, "LaTeX, LF", "f-N", ""},
        {"\xC2\xA0 \xE6\n", {"-m", "hex"}, "UTF-8, LF", "fh", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        TempFolder folder;
        folder.write("f", c.input);
        Args args = c.options;
        args.push_back("f");
        // In a normal run the warning follows on the summary line, as in "f: ANSI, LF -> f-N, 1
        // character looks misread; try --from".
        const std::string said = c.warning.empty() ? "" : ", " + c.warning;
        Outcome o = runConvert(folder.path(), args);
        // A warning does not change the exit status: the file counts as converted.
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, std::string("f: ") + c.found + " -> " + c.named + said + "\n");
        // The quiet run converts the same file again. Its input has not changed, so the same
        // warning is due, now on a line with the program's name.
        args.insert(args.begin(), "-q");
        o = runConvert(folder.path(), args);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, c.warning.empty() ? "" : "glyfto-convert: f: warning: " + c.warning + "\n");
        // Takes the "-q" from the front again. The last word is then still the file name, which
        // "-" replaces for the third run, through standard input.
        args.erase(args.begin());
        args.back() = "-";
        o = runConvert(folder.path(), args, c.input);
        EXPECT_EQ(o.err, std::string("-: ") + c.found + " -> standard output" + said + "\n");
    }
}

TEST(Reporting, HelpAndVersionGoToStandardOutput) {
    TempFolder folder;
    Outcome help = runConvert(folder.path(), {"--help"});
    EXPECT_EQ(help.status, 0);
    // Only the beginning is compared, so the rest of the help can change without touching this
    // test.
    EXPECT_EQ(help.out.rfind("glyfto-convert [OPTIONS] FILE...", 0), 0u);
    EXPECT_EQ(help.err, "");
    Outcome version = runConvert(folder.path(), {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("glyfto-convert ", 0), 0u);
}

// Starts the program with standard input from the read end of pipe_fds,
// standard output to out_fd and standard error to the file err; closes the
// read end here.
pid_t startPiped(const std::string& cwd, const Args& args, const int pipe_fds[2], int out_fd, const std::string& err,
                 const std::vector<std::string>& env = {}) {
    // The caller must end the pipe by closing its write end and then collect the child with
    // waitpid; this function does neither.
    pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv{const_cast<char*>(GLYFTO_CONVERT)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // putenv stores the pointer and not a copy. The strings are in the child's own memory and
        // stay in place until execv, which passes the environment on.
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        // If the child kept this write end, the pipe would never count as closed and the program
        // would wait for its own input to end.
        close(pipe_fds[1]);
        // Standard output was opened by the caller, so its flags, such as O_APPEND, and its
        // position are shared with the program.
        int fds[] = {pipe_fds[0], out_fd, open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
        for (int i = 0; i < 3; ++i) dup2(fds[i], i);
        if (chdir(cwd.c_str()) == 0) execv(argv[0], argv.data());
        _exit(127);
    }
    // The child alone now holds the read end. Were it kept open here, writing to a child that has
    // ended would fill the pipe and then block for ever.
    close(pipe_fds[0]);
    return child;
}

// Runs the program with standard input from a pipe that receives the pieces
// one after another, each once the program has taken all of the one before
// and waits for more, so that reads end where the pieces do. env: NAME=VALUE
// settings for the program.
Outcome convertPiped(const std::string& cwd, const Args& args, const std::vector<std::string>& pieces,
                     const std::vector<std::string>& env = {}) {
    TempFolder io;
    std::string out = io.file("out"), err = io.file("err");
    int pipe_fds[2];
    // Returns status -1 without starting a child.
    if (pipe(pipe_fds) != 0) return {};
    // With O_CLOEXEC the program does not inherit this descriptor a second time; the copy dup2
    // makes as standard output does not carry the flag.
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t child = startPiped(cwd, args, pipe_fds, out_fd, err, env);
    close(out_fd);
    for (const std::string& piece : pieces) {
        // write may take less than it is offered, above all when a piece is larger than the pipe's
        // buffer. at counts what has gone out, and the loop goes on from there.
        for (std::size_t at = 0; at < piece.size();) {
            ssize_t n = write(pipe_fds[1], piece.data() + at, piece.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        // Without this wait two pieces could be in the pipe together and be taken by one read, and
        // the cut between them would not be tested.
        EXPECT_TRUE(test::WaitUntilIdleOnInput(child, pipe_fds[1])) << "the program still works on the pieces so far";
    }
    // This is the end of input for the program. It has to come before waitpid, or both processes
    // would wait for each other.
    close(pipe_fds[1]);
    int status = 0;
    waitpid(child, &status, 0);
    Outcome o;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.out = ReadFile(out);
    o.err = ReadFile(err);
    return o;
}

// The pieces of text cut after each of the given offsets.
std::vector<std::string> cutAfter(const std::string& text, std::vector<std::size_t> ends) {
    // The offsets count from the start of the whole text and must rise. "abcdef" with 2 and 5
    // gives "ab", "cde" and "f"; there is always one piece more than there are offsets.
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t end : ends) {
        pieces.push_back(text.substr(from, end - from));
        from = end;
    }
    pieces.push_back(text.substr(from));
    return pieces;
}

TEST(StandardInput, PiecesEndingInsideALetterOrALineEndGiveTheFileRunsBytes) {
    // The UTF-8 letter exported to PC: pieces that end inside its two- and
    // three-byte letters; the PC letter: pieces that end between CR and LF.
    // Some megabytes of each, so that the held text grows several times.
    std::string utf8 = sampleFile("letter-utf8.txt") + "\xE2\x82\xAC \xC3\xA4\n", pc = sampleFile("letter-pc.txt");
    while (utf8.size() < (std::size_t{5} << 20)) utf8 += utf8;
    while (pc.size() < (std::size_t{5} << 20)) pc += pc;
    // The umlaut is looked for from the euro sign on, which keeps the offsets built from the two
    // in rising order, as cutAfter needs.
    const std::size_t euro = utf8.find("\xE2\x82\xAC"), umlaut = utf8.find("\xC3\xA4", euro), crlf = pc.find("\r\n");
    ASSERT_NE(euro, std::string::npos);
    ASSERT_NE(crlf, std::string::npos);
    // text is a reference, which spares a copy of several megabytes; utf8 and pc must therefore
    // not change or go away while the cases are in use.
    const struct {
        const char* mode;
        const std::string& text;
        std::vector<std::size_t> ends;
    } cases[] = {
        {"pc", utf8, {euro + 1, euro + 2, umlaut + 1, (std::size_t{1} << 20) + 1, (std::size_t{4} << 20) + 3}},
        {"utf8", pc, {crlf + 1, (std::size_t{4} << 20) + 1}},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        folder.write("f", c.text);
        ASSERT_EQ(runConvert(folder.path(), {"-q", "-m", c.mode, "f"}).status, 0);
        // The file run supplies the expected bytes. Index 1 is its output, because "f" sorts
        // before the same name with a suffix.
        const std::string expected = ReadFile(folder.file(listing(folder.path())[1]));
        // With room for a hidden file, and without, when the text is read into memory.
        for (const std::string& tmp : {"TMPDIR=" + folder.path(), std::string("TMPDIR=/nonexistent")}) {
            SCOPED_TRACE(std::string(c.mode) + " " + tmp);
            Outcome o = convertPiped(folder.path(), {"-m", c.mode, "-"}, cutAfter(c.text, c.ends), {tmp});
            EXPECT_EQ(o.status, 0) << o.err;
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, megabytes
            // long, when they differ.
            EXPECT_TRUE(o.out == expected) << "output differs from the file run's";
            EXPECT_EQ(o.err.rfind("-: ", 0), 0u) << o.err;
        }
        // In the first of the two runs TMPDIR is this very folder, so a hidden file left behind
        // would be counted as a third entry.
        EXPECT_EQ(listing(folder.path()).size(), 2u) << "nothing left in the temporary folder";
    }
}

// Runs the program with standard input from a pipe that gets first, then,
// once the program has done all it can with first and waits for more,
// second. Standard output is out_fd. changed: whether the output changed
// while second was held back.
struct PipedInTwo {
    // The out text in it stays empty: the output went to the caller's descriptor, and the caller
    // reads that file itself.
    Outcome outcome;
    bool changed = false;
};

// out_fd stays open here and is the caller's to close. between, if given, is called while the
// program waits for the second part, after changed has been settled, so what it writes is not
// counted as the program's output.
PipedInTwo convertPipedInTwo(const std::string& cwd, const Args& args, const std::string& first,
                             const std::string& second, int out_fd, const std::function<void()>& between = {}) {
    TempFolder io;
    std::string err = io.file("err");
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    pid_t child = startPiped(cwd, args, pipe_fds, out_fd, err);
    auto state = [out_fd] {
        struct stat st {};
        fstat(out_fd, &st);
        std::string head(64, '\0');
        head.resize(static_cast<std::size_t>(std::max<ssize_t>(0, pread(out_fd, head.data(), head.size(), 0))));
        return std::to_string(st.st_size) + ":" + head;
    };
    // Taken before a byte is sent, so it shows the output as the caller set it up.
    const std::string before = state();
    auto send = [&](const std::string& bytes) {
        for (std::size_t at = 0; at < bytes.size();) {
            ssize_t n = write(pipe_fds[1], bytes.data() + at, bytes.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
    };
    PipedInTwo result;
    send(first);
    // Once the program is idle it has written all it is going to write before more input comes, so
    // the comparison below does not depend on timing.
    EXPECT_TRUE(test::WaitUntilIdleOnInput(child, pipe_fds[1])) << "the program still works on the first part";
    result.changed = state() != before;
    // An empty function converts to false and is skipped; calling it would throw.
    if (between) between();
    send(second);
    // Ends the input, so that the program finishes and waitpid returns.
    close(pipe_fds[1]);
    int status = 0;
    waitpid(child, &status, 0);
    result.outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.outcome.err = ReadFile(err);
    return result;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so the replacement may contain what is searched
    // for. Turning LF into CR LF in "a\nb" replaces at 1 and continues at 3, past the new LF. The
    // text searched for must not be empty, as that would match for ever.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Whole copies only, so the result can be longer than size: a line of 121 bytes repeated to 6 MiB,
// 6291456 bytes, takes 51996 copies and gives 6291516. An empty text would never reach the size.
std::string repeatedTo(const std::string& text, std::size_t size) {
    std::string repeated;
    while (repeated.size() < size) repeated += text;
    return repeated;
}

// A pipe's text is written to a regular file at its end while it arrives,
// through the table the text so far would get. Whether the whole text keeps
// that table, changes it (other set, other line ends) or cannot be written
// ahead at all, the output and the summary are the file run's.
TEST(StandardInput, WrittenAheadOrNotTheOutputAndSummaryAreTheFileRunsOnes) {
    // Large enough that a program able to write ahead has done so before the second part is sent.
    const std::size_t part = std::size_t{6} << 20;
    const std::string ansi = sampleFile("letter-ansi.txt") + "undefined \x81\x8D\r\n", pc = sampleFile("letter-pc.txt"),
                      utf8 = sampleFile("letter-utf8.txt"), latex = sampleFile("letter-latex.tex");
    // Valid UTF-8 that the scores alone would take for TOS.
    const std::string tos_like = "It\xE2\x80\x99s fine\xE2\x80\xA6 caf\xC3\xA9\n";
    const std::string ascii(120, 'a');
    // kNew starts empty, kAppended holds a line and is opened with O_APPEND, and kOverExisting
    // holds old text and is written from its start without being cut.
    enum Output { kNew, kAppended, kOverExisting };
    const struct {
        const char* name;
        Args mode;
        std::string first, second;
        Output output;
        // Whether the output must have grown while the second part was held back.
        bool ahead;
    } cases[] = {
        {"the same table throughout, with raw bytes",
         {},
         repeatedTo(ansi, part),
         repeatedTo(ansi, part / 2),
         kNew,
         true},
        {"plain ASCII, then PC", {}, repeatedTo(ascii + "\n", part), pc, kNew, true},
        {"PC with LF, then CR LF", {}, repeatedTo(replaceAll(pc, "\r\n", "\n"), part), pc, kNew, true},
        {"UTF-8 until a last byte breaks it", {}, repeatedTo(tos_like, part), tos_like + "\xFF\n", kNew, true},
        {"ANSI, then UTF-8 with a shorter output",
         {},
         repeatedTo("\xE4\xE4\xE4\n", part),
         "\xC2\xA0 \xC3\xA4\n",
         kNew,
         true},
        {"appended to a file", {}, repeatedTo(pc, part), pc, kAppended, false},
        {"over a longer file", {}, repeatedTo(pc, part), pc, kOverExisting, false},
        {"an export to PC", {"-m", "pc"}, repeatedTo(utf8, part), utf8, kNew, true},
        {"LaTeX pairs rewritten first", {"-m", "latex"}, repeatedTo(latex, part), latex, kNew, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // The reference is one file with both parts joined, converted in a single run.
        folder.write("f", c.first + c.second);
        Args args = c.mode;
        args.push_back("f");
        Outcome file_run = runConvert(folder.path(), args);
        ASSERT_EQ(file_run.status, 0) << file_run.err;
        const std::vector<std::string> names = listing(folder.path());
        ASSERT_EQ(names.size(), 2u);
        // The output's name depends on the mode, so it is taken as whichever of the two files is
        // not the source.
        const std::string output_name = names[0] == "f" ? names[1] : names[0];
        const std::string expected = ReadFile(folder.file(output_name));

        // Twice the expected length, so that a tail of old bytes must still be there after the
        // run; a program that cut the file to its own output would fail.
        const std::string existing = c.output == kAppended       ? "already there\n"
                                     : c.output == kOverExisting ? std::string(expected.size() * 2, 'x')
                                                                 : "";
        // O_TRUNC is left out for kOverExisting, since it would remove the very bytes the case is
        // about.
        const int flags = O_WRONLY | O_CREAT | (c.output == kAppended ? O_APPEND : c.output == kNew ? O_TRUNC : 0);
        const std::string out_path = folder.write("out", existing);
        const int out_fd = open(out_path.c_str(), flags, 0600);
        ASSERT_GE(out_fd, 0);
        Args piped_args = c.mode;
        piped_args.push_back("-");
        PipedInTwo piped = convertPipedInTwo(folder.path(), piped_args, c.first, c.second, out_fd);
        close(out_fd);

        EXPECT_EQ(piped.outcome.status, 0) << piped.outcome.err;
        // Tells the two ways apart: the bytes alone would match even if nothing were ever written
        // ahead.
        EXPECT_EQ(piped.changed, c.ahead) << "written while the text still arrived";
        const std::string written = ReadFile(out_path);
        // Appending keeps the old text in front. Writing over it replaces as many bytes as the
        // output has and leaves the rest, which is what substr picks.
        const std::string wanted = c.output == kAppended       ? existing + expected
                                   : c.output == kOverExisting ? expected + existing.substr(expected.size())
                                                               : expected;
        EXPECT_TRUE(written == wanted) << "output differs from the file run's: " << written.size() << " bytes, "
                                       << wanted.size() << " wanted";
        // Rewrites the file run's summary into the one for a pipe: "f: PC, CR LF -> f-N" first
        // becomes "-: PC, CR LF -> f-N" and then "-: PC, CR LF -> standard output".
        EXPECT_EQ(piped.outcome.err,
                  replaceAll(replaceAll(file_run.err, "f: ", "-: "), output_name, "standard output"));
    }
}

// When the text written ahead must be cut back but another program has
// written after it meanwhile (once this program has written what it had),
// their bytes stay and the run fails.
// An empty standard output opened for appending cannot be cut back: nothing
// is written ahead into it, another program's line appended meanwhile stays
// whole, and the converted text follows it.
TEST(StandardInput, NothingIsWrittenAheadIntoAnOutputOpenedForAppending) {
    TempFolder folder;
    const std::string first = repeatedTo(std::string(120, 'a') + "\n", 6 << 20);
    const std::string second = sampleFile("letter-pc.txt");
    // Here the same bytes come from a regular file instead of a pipe, which gives the text to
    // compare with.
    const std::string expected = runConvert(folder.path(), {"-"}, first + second).out;
    ASSERT_FALSE(expected.empty());
    const std::string out_path = folder.write("out", "");
    const int out_fd = open(out_path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(out_fd, 0);
    const std::string other = "another program's line\n";
    // Runs while the program waits for the second part. An ASSERT in here leaves only the lambda,
    // not the test.
    PipedInTwo piped = convertPipedInTwo(folder.path(), {"-"}, first, second, out_fd, [&] {
        const int other_fd = open(out_path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_EQ(write(other_fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
        close(other_fd);
    });
    close(out_fd);
    EXPECT_FALSE(piped.changed) << "written ahead";
    EXPECT_EQ(piped.outcome.status, 0) << piped.outcome.err;
    // The other line stands first because the file was still empty when it was appended; the
    // converted text can only follow.
    EXPECT_TRUE(ReadFile(out_path) == other + expected);
}

TEST(StandardInput, TextWrittenAheadIsNotCutBackOverAnotherWritersBytes) {
    TempFolder folder;
    const std::string out_path = folder.write("out", "");
    // Opened without O_APPEND, in contrast to the test above, so the program does write ahead.
    const int out_fd = open(out_path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(out_fd, 0);
    const std::string other = "another program's line\n";
    // The first part is plain ASCII with LF, the second PC text with CR LF. The second part
    // changes the decision, and what was written ahead no longer fits.
    PipedInTwo piped = convertPipedInTwo(folder.path(), {"-"}, repeatedTo(std::string(120, 'a') + "\n", 6 << 20),
                                         sampleFile("letter-pc.txt"), out_fd, [&] {
                                             // With O_APPEND the line goes to the end of the file,
                                             // right behind the text written ahead.
                                             const int other_fd = open(out_path.c_str(), O_WRONLY | O_APPEND);
                                             ASSERT_EQ(write(other_fd, other.data(), other.size()),
                                                       static_cast<ssize_t>(other.size()));
                                             close(other_fd);
                                         });
    close(out_fd);
    // Without text written ahead there would be nothing to cut back, and the checks below would
    // mean nothing.
    ASSERT_TRUE(piped.changed);
    EXPECT_EQ(piped.outcome.status, 1);
    EXPECT_NE(piped.outcome.err.find("cannot be cut back: another program wrote to it meanwhile"), std::string::npos)
        << piped.outcome.err;
    const std::string written = ReadFile(out_path);
    // The other program's line must still be the last thing in the file, whole.
    EXPECT_EQ(written.substr(written.size() - other.size()), other);
}

TEST(StandardInput, ARegularFileIsReadFromWhereItStandsAndToItsEnd) {
    TempFolder folder;
    std::string big = sampleFile("letter-pc.txt");
    while (big.size() < (std::size_t{2} << 20)) big += big;  // large enough to be mapped
    folder.write("big", big);
    ASSERT_EQ(runConvert(folder.path(), {"-q", "big"}).status, 0);
    // Both commands share one standard input and so one read position. If the converter left it
    // short of the end, cat would copy what remains into "rest".
    const std::string script = std::string(GLYFTO_CONVERT) + " -q - > out; cat > rest";
    // 0 reads the whole file; 7 starts inside it, as after another command has taken the first
    // bytes.
    for (off_t offset : {0, 7}) {
        SCOPED_TRACE(offset);
        std::string file_run = ReadFile(folder.file("big-N"));
        if (offset != 0) {
            // For the second offset the expected text comes from a file that holds just the bytes
            // from the seventh on, converted by name.
            folder.write("tail", big.substr(static_cast<std::size_t>(offset)));
            ASSERT_EQ(runConvert(folder.path(), {"-q", "tail"}).status, 0);
            file_run = ReadFile(folder.file("tail-N"));
        }
        pid_t child = fork();
        if (child == 0) {
            int fd = open(folder.file("big").c_str(), O_RDONLY);
            // The position belongs to the open file and survives dup2 and execl, so the shell and
            // its commands start there.
            lseek(fd, offset, SEEK_SET);
            dup2(fd, 0);
            if (chdir(folder.path().c_str()) == 0)
                execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // This is the status of cat, the script's last command; the converter is judged by its
        // output below.
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(ReadFile(folder.file("out")) == file_run);
        EXPECT_EQ(ReadFile(folder.file("rest")), "") << "standard input is left at its end";
    }
}

// Many files of one folder in one call, against one call per file: the same
// files with the same bytes, and the same lines in the same order, the run's
// own lines included. Among them names that are each other's outputs and
// backups, failures and standard input.
TEST(Batch, ManyFilesInOneCallGiveWhatOneAtATimeGives) {
    const char* samples[] = {"letter-utf8.txt", "letter-tos.txt",  "letter-pc.txt",
                             "letter-mac.txt",  "letter-ansi.txt", "letter-latex.tex"};
    std::vector<std::pair<std::string, std::string>> files;
    char name[16];
    // Fifteen files of each sample, in turn, so neighbouring files differ in their set.
    for (int i = 0; i < 90; ++i) {
        std::snprintf(name, sizeof name, "n%d", i);
        files.emplace_back(name, sampleFile(samples[i % 6]));
    }
    files.emplace_back("x", sampleFile("letter-tos.txt"));
    // The name is also the one that x gets for its output in the default mode, so converting x
    // replaces this text.
    files.emplace_back("x-N", sampleFile("letter-pc.txt"));
    Args names;
    for (const auto& [name, text] : files) names.push_back(name);
    names.insert(names.begin() + 40, "x-N");  // converted before x writes x-N, and again after
    // This name exists in neither folder, so the run must fail on it and go on.
    names.insert(names.begin() + 60, "missing");
    names.insert(names.begin() + 80, "-");
    // Both are named again at the end, so they meet the outputs, or with "-b" the backups, of
    // their earlier conversions.
    names.push_back("x");
    names.push_back("x-N");

    // The 97 names make 97 single runs and one joint run for each of the four option lists.
    for (const Args& options : {Args{}, Args{"-v"}, Args{"-b"}, Args{"-m", "hex"}}) {
        std::string joined;
        for (const std::string& o : options) joined += o + " ";
        SCOPED_TRACE(joined);
        // Two folders with the same contents, because each way of running changes the files it
        // works on.
        TempFolder together, apart;
        for (const auto& [name, text] : files) {
            together.write(name, text);
            apart.write(name, text);
        }
        Args all = options;
        all.insert(all.end(), names.begin(), names.end());
        Outcome batch = runConvert(together.path(), all, sampleFile("letter-mac.txt"));

        std::string out, err;
        int status = 0;
        // The order of the single runs is that of the names in the joint call. It matters, since
        // some files are written by one run and read by a later one.
        for (const std::string& name : names) {
            Args one = options;
            one.push_back(name);
            Outcome o = runConvert(apart.path(), one, sampleFile("letter-mac.txt"));
            out += o.out;
            err += o.err;
            // One failing file decides the status of the whole call. The missing name gives 1, so
            // the joint run must give 1 too.
            status = std::max(status, o.status);
        }
        EXPECT_EQ(batch.status, status);
        // An exact comparison, so messages of different files may neither change places nor mix,
        // even if the program works on several at once.
        EXPECT_EQ(batch.err, err);
        EXPECT_TRUE(batch.out == out);
        // Has to hold before the loop below, which takes the names from one folder and reads them
        // in both.
        ASSERT_EQ(listing(together.path()), listing(apart.path()));
        for (const std::string& name : listing(apart.path()))
            EXPECT_TRUE(ReadFile(together.file(name)) == ReadFile(apart.file(name))) << name;
    }
}

}  // namespace
}  // namespace glyfto
