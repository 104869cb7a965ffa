// glyfto-convert as a user meets it when things go wrong: backups that are
// already there, two runs at once, signals, and calls that fail on demand
// (strace injects the errors; those tests skip where strace is missing).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/folder_state.h"
#include "support/temp_folder.h"

namespace glyfto {
namespace {

using test::FileEntry;
using test::FolderState;
using test::HiddenFilesIn;
using test::MountedFolder;
using test::ReadFile;
using test::TempFolder;
using Args = std::vector<std::string>;
using State = std::map<std::string, std::string>;

const std::string kTos = "Gr\x81\x9E"
                         "e aus K\x94ln\r\n";
const std::string kUtf8 = "Gr\xC3\xBC\xC3\x9F"
                          "e aus K\xC3\xB6ln\n";

bool haveStrace() { return access("/usr/bin/strace", X_OK) == 0; }

// glyfto-convert in a folder; under strace when a prefix is given.
test::Child Convert(const std::string& cwd, const Args& args, const Args& prefix = {}) {
    test::Child child;
    child.argv = prefix;
    child.argv.push_back(GLYFTO_CONVERT);
    child.argv.insert(child.argv.end(), args.begin(), args.end());
    child.cwd = cwd;
    // A sanitized build cannot look for leaks under strace, and would fail for it.
    if (!prefix.empty()) child.set.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    return child;
}

TEST(Backup, ASecondRunKeepsTheFirstBackupUnlessToldToReplaceIt) {
    TempFolder folder;
    folder.write("brief.txt", kTos);
    test::ChildOutcome first = test::RunChild(Convert(folder.path(), {"-b", "brief.txt"}));
    ASSERT_EQ(first.status, 0) << first.err;

    test::ChildOutcome again = test::RunChild(Convert(folder.path(), {"-b", "brief.txt"}));
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("brief.txt-BAK"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("--replace-backup"), std::string::npos) << again.err;
    EXPECT_EQ(FolderState(folder.path()), (State{{"brief.txt", FileEntry(kUtf8)}, {"brief.txt-BAK", FileEntry(kTos)}}))
        << "the original stays the backup";

    test::ChildOutcome replacing = test::RunChild(Convert(folder.path(), {"-b", "--replace-backup", "brief.txt"}));
    EXPECT_EQ(replacing.status, 0) << replacing.err;
    EXPECT_EQ(FolderState(folder.path()),
              (State{{"brief.txt", FileEntry(kUtf8)}, {"brief.txt-BAK", FileEntry(kUtf8)}}));
}

TEST(Backup, OnlyTheFileWithABackupIsLeftOut) {
    TempFolder folder;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) folder.write(name, kTos);
    folder.write("b.txt-BAK", "an earlier original");
    EXPECT_EQ(test::RunChild(Convert(folder.path(), {"-b", "a.txt", "b.txt", "c.txt"})).status, 1);
    EXPECT_EQ(FolderState(folder.path()), (State{{"a.txt", FileEntry(kUtf8)},
                                                 {"a.txt-BAK", FileEntry(kTos)},
                                                 {"b.txt", FileEntry(kTos)},
                                                 {"b.txt-BAK", FileEntry("an earlier original")},
                                                 {"c.txt", FileEntry(kUtf8)},
                                                 {"c.txt-BAK", FileEntry(kTos)}}));
}

// Two runs on one file started together, both loading the original. Their
// renames are held back (strace delays them), those of the second until the
// first has finished: the second must then neither take the first one's
// output for the source nor replace the backup that holds the original.
TEST(Backup, TwoRunsAtOnceNeverReplaceEachOthersBackup) {
    TempFolder folder;
    std::string big;
    while (big.size() < (4u << 20)) big += kTos;
    folder.write("big.txt", big);
    auto delayed = [](const char* microseconds) {
        if (!haveStrace()) return Args{};
        return Args{"/usr/bin/strace",
                    "-f",
                    "-qq",
                    "-o",
                    "/dev/null",
                    "-e",
                    "trace=rename,renameat,renameat2",
                    "-e",
                    std::string("inject=rename,renameat,renameat2:delay_enter=") + microseconds};
    };
    test::StartedChild quick(Convert(folder.path(), {"-q", "-b", "big.txt"}, delayed("300000")));
    test::StartedChild held(Convert(folder.path(), {"-q", "-b", "big.txt"}, delayed("1500000")));
    test::ChildOutcome first = quick.Wait(), second = held.Wait();
    EXPECT_EQ(std::min(first.status, second.status), 0) << first.err << second.err;
    EXPECT_EQ(std::max(first.status, second.status), 1) << first.err << second.err;
    EXPECT_EQ(ReadFile(folder.file("big.txt-BAK")), big) << "the backup is the original";
    EXPECT_EQ(FolderState(folder.path()).size(), 2u) << "no hidden file stays";
}

// Folders without second names (link fails) or without swapping names
// (RENAME_EXCHANGE refused) put the result in place by renames alone, with
// the same outcome.
TEST(Backup, WithoutHardLinksOrSwapsTheRenamesDoTheWork) {
    if (!haveStrace()) GTEST_SKIP() << "no strace to inject the errors";
    const char* const refusals[] = {"inject=link:error=EPERM", "inject=renameat2:error=EINVAL:when=1"};
    for (const char* refusal : refusals) {
        for (bool earlier : {false, true}) {
            SCOPED_TRACE(std::string(refusal) + (earlier ? ", an earlier backup" : ""));
            TempFolder folder;
            folder.write("brief.txt", kTos);
            if (earlier) folder.write("brief.txt-BAK", "an earlier backup");
            Args args = {"-b", "brief.txt"};
            if (earlier) args.insert(args.begin(), "--replace-backup");
            test::ChildOutcome run = test::RunChild(Convert(
                folder.path(), args,
                {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=link,renameat2", "-e", refusal}));
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(FolderState(folder.path()),
                      (State{{"brief.txt", FileEntry(kUtf8)}, {"brief.txt-BAK", FileEntry(kTos)}}));
        }
    }
}

// A signal during a long conversion in backup mode ends the run with
// 128 + the signal and leaves every file as it was.
TEST(Signals, EndTheRunAndLeaveTheSourceUnderItsName) {
    std::string big;
    while (big.size() < (8u << 20)) big += kTos;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempFolder folder;
        folder.write("big.txt", big);
        test::StartedChild run(Convert(folder.path(), {"-q", "-b", "-m", "hex", "big.txt"}));
        // The hidden file appears when the writing begins.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (HiddenFilesIn(folder.path()).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        kill(run.pid(), signal);
        test::ChildOutcome outcome = run.Wait();
        if (outcome.status == 0) {
            std::printf("the run ended before the signal came; nothing to check\n");
            continue;
        }
        EXPECT_FALSE(outcome.signaled) << "the program ends by itself";
        EXPECT_EQ(outcome.status, 128 + signal) << outcome.err;
        EXPECT_EQ(FolderState(folder.path()), (State{{"big.txt", FileEntry(big)}}));
    }
}

// Failures to give the output the source's mode or attributes, injected
// into the calls themselves: a file system without attributes is a warning,
// anything else fails the file and leaves everything as it was.
TEST(Attributes, FailuresToCopyModeOrAttributesAreReported) {
    if (!haveStrace()) GTEST_SKIP() << "no strace to inject the errors";
    struct Case {
        const char* call;
        const char* error;
        int status;
        const char* reported;
        // clang-format off
    } cases[] = {
        {"fchmod", "EIO", 1, "Input/output error"},
        {"fchmod", "ENOSYS", 0, "modes cannot be kept here: Function not implemented"},
        {"fsetxattr", "EIO", 1, "Input/output error"},
        {"fsetxattr", "EOPNOTSUPP", 0, "Operation not supported"},
        // The source's attributes that cannot be read would be lost without a word.
        {"flistxattr", "EIO", 1, "cannot read the source's attributes: Input/output error"},
        {"flistxattr", "ENOSPC", 1, "cannot read the source's attributes: No space left on device"},
        {"fgetxattr", "EIO", 1, "cannot read the source's attribute comment: Input/output error"},
        {"fgetxattr", "ENOSPC", 1, "cannot read the source's attribute comment: No space left on device"},
    };
    // clang-format on
    for (const Case& c : cases) {
        for (const char* naming : {"-b", "-n"}) {
            SCOPED_TRACE(std::string(c.call) + " " + c.error + " " + naming);
            TempFolder folder;
            const std::string source = folder.write("notes.txt", kTos);
            if (setxattr(source.c_str(), "user.comment", "kept", 4, 0) != 0) GTEST_SKIP() << "no user attributes here";
            State before = FolderState(folder.path());
            test::ChildOutcome run = test::RunChild(
                Convert(folder.path(), {naming, "notes.txt"},
                        {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + c.call, "-e",
                         std::string("inject=") + c.call + ":error=" + c.error}));
            EXPECT_EQ(run.status, c.status) << run.err;
            const std::string& err = run.err;
            EXPECT_NE(err.find(c.reported), std::string::npos) << err;
            if (c.status != 0) {
                EXPECT_EQ(FolderState(folder.path()), before);
            } else {
                EXPECT_EQ(ReadFile(folder.file(naming == std::string("-b") ? "notes.txt" : "notes.txt-N")), kUtf8);
                EXPECT_TRUE(HiddenFilesIn(folder.path()).empty());
            }
        }
    }
}

// Where a power cut could cost the user's bytes (a result that takes the
// source's name, or replaces an earlier output), the result is on the disk
// before the swap and the folder's entries after it. A new name needs no
// sync: the source is untouched.
TEST(Sync, AResultThatReplacesANameIsOnTheDiskFirst) {
    if (!haveStrace()) GTEST_SKIP() << "no strace to see the calls";
    struct Case {
        const char* what;
        Args args;
        const char* earlier;  // a file there before the run, or null
        bool synced;
    } cases[] = {
        {"backup mode", {"-b", "notes.txt"}, nullptr, true},
        {"over an earlier FILE-N", {"notes.txt"}, "notes.txt-N", true},
        {"over an earlier OUT", {"-o", "out.txt", "notes.txt"}, "out.txt", true},
        {"a new FILE-N", {"notes.txt"}, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder, traces;
        folder.write("notes.txt", kTos);
        if (c.earlier != nullptr) folder.write(c.earlier, "an earlier output");
        const std::string trace = traces.file("trace");
        test::ChildOutcome run = test::RunChild(
            Convert(folder.path(), c.args,
                    {"/usr/bin/strace", "-f", "-qq", "-o", trace, "-e", "trace=fdatasync,fsync,renameat2,linkat"}));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string calls = ReadFile(trace);
        const std::size_t data = calls.find("fdatasync("), swap = calls.find("RENAME_EXCHANGE"),
                          folderSync = calls.find("fsync(");
        if (!c.synced) {
            EXPECT_EQ(data, std::string::npos) << calls;
            EXPECT_EQ(folderSync, std::string::npos) << calls;
            continue;
        }
        ASSERT_NE(swap, std::string::npos) << calls;
        EXPECT_LT(data, swap) << calls;
        EXPECT_NE(folderSync, std::string::npos) << calls;
        EXPECT_GT(folderSync, swap) << calls;
    }
}

// A file system without files that have no name (strace refuses the
// unnamed file as such a file system would): the output goes through a
// hidden name instead, with the same result.
TEST(Attributes, WithoutUnnamedFilesTheOutputStillGetsWhatTheSourceHad) {
    if (!haveStrace()) GTEST_SKIP() << "no strace to inject the errors";
    for (const char* error : {"EOPNOTSUPP", "EISDIR", "EINVAL"}) {
        SCOPED_TRACE(error);
        TempFolder folder, traces;
        const std::string source = folder.write("notes.txt", kTos);
        ASSERT_EQ(chmod(source.c_str(), 0604), 0);
        if (setxattr(source.c_str(), "user.comment", "kept", 4, 0) != 0) GTEST_SKIP() << "no user attributes here";
        const std::string trace = traces.file("trace");
        test::ChildOutcome run =
            test::RunChild(Convert(folder.path(), {source},
                                   {"/usr/bin/strace", "-f", "-qq", "-o", trace, "-P", folder.path() + "/", "-e",
                                    "trace=openat", "-e", std::string("inject=openat:error=") + error}));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(ReadFile(trace).find("O_TMPFILE, 0600) = -1 " + std::string(error)), std::string::npos)
            << ReadFile(trace);
        const std::string output = source + "-N";
        EXPECT_EQ(FolderState(folder.path()),
                  (State{{"notes.txt", FileEntry(kTos)}, {"notes.txt-N", FileEntry(kUtf8)}}));
        struct stat st;
        ASSERT_EQ(stat(output.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0604u);
        char value[16];
        const ssize_t n = getxattr(output.c_str(), "user.comment", value, sizeof value);
        EXPECT_EQ(n < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(n)), "kept");
    }
}

// ramfs holds no user attributes: HTML output there cannot be typed, which
// is one warning, and the file converts.
TEST(Attributes, AFileSystemWithoutAttributesWarnsOncePerFile) {
    MountedFolder ramfs("ramfs", "");
    if (!ramfs.mounted()) GTEST_SKIP() << "no ramfs of our own (not root)";
    const std::string& where = ramfs.folder().path();
    TempFolder::WriteAt(where + "/page.txt", kUtf8);
    test::ChildOutcome run = test::RunChild(Convert(where, {"-m", "html", "page.txt"}));
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string& err = run.err;
    const std::size_t warning = err.find("Operation not supported");
    EXPECT_NE(warning, std::string::npos) << err;
    EXPECT_EQ(err.find("Operation not supported", warning + 1), std::string::npos) << "one warning: " << err;
    EXPECT_FALSE(ReadFile(where + "/page.txt.html").empty());
}

// A name with an escape sequence and a newline would recolour the terminal
// and split the line: every line that names it, the run's own lines
// included, shows it quoted, and --detect keeps one line per file or, with
// --null, gives the name as it is.
TEST(Names, ControlCharactersAreQuotedWhereverANameIsPrinted) {
    TempFolder folder;
    const std::string evil = "evil\x1B[31mRED\x1B[0m\nname.txt";
    const std::string shown = "'evil'$'\\033''[31mRED'$'\\033''[0m'$'\\n''name.txt'";
    folder.write(evil, kTos);
    folder.write("Gr\xC3\xBC\xC3\x9F"
                 "e an alle.txt",
                 kTos);

    test::ChildOutcome detected = test::RunChild(Convert(folder.path(), {"-d", evil,
                                                                         "Gr\xC3\xBC\xC3\x9F"
                                                                         "e an alle.txt"}));
    EXPECT_EQ(detected.out, shown + "\ttos\tcrlf\tscores\n"
                                    "Gr\xC3\xBC\xC3\x9F"
                                    "e an alle.txt\ttos\tcrlf\tscores\n");
    test::ChildOutcome nul = test::RunChild(Convert(folder.path(), {"--detect", "-0", evil}));
    EXPECT_EQ(nul.out, evil + std::string("\0tos\0crlf\0scores\0", 17));

    test::ChildOutcome converted = test::RunChild(Convert(folder.path(), {"-v", "-b", evil}));
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.err.find('\x1B'), std::string::npos) << converted.err;
    EXPECT_NE(converted.err.find("Neue Datei:" + shown + " \n"), std::string::npos) << converted.err;
    EXPECT_NE(converted.err.find(" rename: " + shown + " \n \t to: '"), std::string::npos) << converted.err;
    EXPECT_NE(converted.err.find(shown + ": TOS, CR LF -> " + shown + " (source kept as 'evil'"), std::string::npos)
        << converted.err;

    test::ChildOutcome refused = test::RunChild(Convert(folder.path(), {"-b", evil}));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.find('\x1B'), std::string::npos) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
}

}  // namespace
}  // namespace glyfto
