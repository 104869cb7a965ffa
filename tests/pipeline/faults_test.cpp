// The user's files survive every failure: nothing is lost, nothing is written
// through a planted name, nothing half-written stays under the user's names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "pipeline/load/loaded_file.h"
#include "pipeline/place/restore.h"
#include "pipeline/run/run.h"
#include "support/folder_state.h"
#include "support/temp_folder.h"

namespace glyfto {
namespace {

using test::CapturedStream;
using test::Exists;
using test::FileEntry;
using test::FolderState;
using test::HiddenFilesIn;
using test::MountedFolder;
using test::ReadFile;
using test::TempFolder;

class FaultTest : public ::testing::Test {
protected:
    RunResult convert(const std::string& path, std::function<void(RenameStep)> beforeRename = {}) {
        RunConfig config;
        config.options = &options;
        config.diag = Diagnostics(out.stream());
        config.exports = &kExportStage;
        config.before_rename = std::move(beforeRename);
        config.output_path = outputPath;
        return AlyBFile(path.c_str(), config);
    }
    mode_t modeOf(const std::string& path) {
        struct stat st;
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }

    TempFolder folder;
    Options options;
    std::string outputPath;  // empty: the naming rules
    CapturedStream out;
    const std::string text = "K\x84se\n";
};

TEST_F(FaultTest, ReadOnlySourceConvertsInBothNamings) {
    for (int32_t naming : {1, 0}) {
        options.r_modus = naming;
        std::string source = folder.write("ro" + std::to_string(naming), text);
        chmod(source.c_str(), 0444);
        RunResult result = convert(source);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(ReadFile(result.output), "K\xC3\xA4se\n");
        EXPECT_EQ(modeOf(result.output) & 0222, 0u) << "a read-only source gives a read-only copy";
    }
}

TEST_F(FaultTest, PrivateSourceGivesPrivateOutput) {
    std::string source = folder.write("private", text);
    chmod(source.c_str(), 0600);
    ASSERT_TRUE(convert(source).ok);
    EXPECT_EQ(modeOf(source + "-N"), 0600u);

    // An existing, more open output is narrowed, not widened.
    std::string wide = folder.write("wide-N", "old");
    chmod(wide.c_str(), 0644);
    std::string wideSource = folder.write("wide", text);
    chmod(wideSource.c_str(), 0600);
    ASSERT_TRUE(convert(wideSource).ok);
    EXPECT_EQ(modeOf(wide), 0600u);
}

TEST_F(FaultTest, AProgramKeepsItsRunBitsAndLosesItsSetIdBits) {
    for (int32_t naming : {1, 0}) {
        for (mode_t mode : {mode_t{0755}, mode_t{06755}}) {
            SCOPED_TRACE(std::to_string(mode) + (naming == 0 ? " backup" : " new file"));
            TempFolder here;
            options.r_modus = naming;
            const std::string source = here.write("run.sh", text);
            ASSERT_EQ(chmod(source.c_str(), mode), 0);
            RunResult result = convert(source);
            ASSERT_TRUE(result.ok) << result.error;
            EXPECT_EQ(modeOf(result.output), 0755u);
        }
    }
}

// Whatever stands under the name the result or the backup takes: a link, a
// folder or a FIFO is never written through or into, a hard link to the
// source never replaced; a hard link to another file only loses its name
// here. No other file of the folder changes.
TEST_F(FaultTest, PlantedNamesAtTheOutputOrBackupAreNeverWrittenThrough) {
    enum Plant { symlinkToVictim, hardLinkToVictim, hardLinkToSource, folderWithFile, fifo };
    struct Case {
        const char* what;
        Plant plant;
        int32_t naming;
        bool converts;
        // clang-format off
    } cases[] = {
        {"link at FILE-N", symlinkToVictim, 1, false},
        {"hard link to another file at FILE-N", hardLinkToVictim, 1, true},
        {"hard link to the source at FILE-N", hardLinkToSource, 1, false},
        {"folder at FILE-N", folderWithFile, 1, false},
        {"fifo at FILE-N", fifo, 1, false},
        // The desktop program replaces an earlier backup, whatever it is, but
        // never writes through it, and a folder cannot be replaced.
        {"link at FILE-BAK", symlinkToVictim, 0, true},
        {"hard link to another file at FILE-BAK", hardLinkToVictim, 0, true},
        {"folder at FILE-BAK", folderWithFile, 0, false},
        {"fifo at FILE-BAK", fifo, 0, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder here;
        options.r_modus = c.naming;
        const std::string source = here.write("letter.txt", text);
        const std::string victim = here.write("victim", "precious");
        const std::string at = source + (c.naming == 1 ? "-N" : "-BAK");
        switch (c.plant) {
            case symlinkToVictim: ASSERT_EQ(symlink(victim.c_str(), at.c_str()), 0); break;
            case hardLinkToVictim: ASSERT_EQ(link(victim.c_str(), at.c_str()), 0); break;
            case hardLinkToSource: ASSERT_EQ(link(source.c_str(), at.c_str()), 0); break;
            case folderWithFile:
                ASSERT_EQ(mkdir(at.c_str(), 0755), 0);
                here.write(at.substr(here.path().size() + 1) + "/inside", "inside");
                break;
            case fifo: ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); break;
        }
        std::map<std::string, std::string> before = FolderState(here.path());
        RunResult result = convert(source);
        std::map<std::string, std::string> after = FolderState(here.path());
        EXPECT_EQ(result.ok, c.converts) << result.error;
        EXPECT_EQ(ReadFile(victim), "precious");
        if (!c.converts) {
            EXPECT_EQ(after, before) << "a refused file changes nothing";
            continue;
        }
        const std::string converted = FileEntry("K\xC3\xA4se\n");
        const std::string leaf = c.naming == 1 ? "letter.txt-N" : "letter.txt";
        before[leaf] = converted;
        if (c.naming == 0) before["letter.txt-BAK"] = FileEntry(text);
        EXPECT_EQ(after, before);
    }
    EXPECT_NE(out.text().find(" No Target access ! "), std::string::npos) << "with the reason";
}

// The backup name is free, but the run cannot create the output in a folder
// it may not write. Root writes anywhere, so as root the run is made in a
// child process that has given up its privileges.
TEST_F(FaultTest, BackupModeWithBlockedOutputPutsTheSourceBack) {
    options.r_modus = 0;
    std::string source = folder.write("blocked", text);
    constexpr uid_t nobody = 65534;
    if (geteuid() == 0) {
        ASSERT_EQ(chown(folder.path().c_str(), nobody, nobody), 0);
        ASSERT_EQ(chown(source.c_str(), nobody, nobody), 0);
    }
    chmod(folder.path().c_str(), 0555);
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(2);
        _exit(convert(source).ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    chmod(folder.path().c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the run fails";
    EXPECT_EQ(ReadFile(source), text);
    EXPECT_FALSE(Exists(source + "-BAK"));
    EXPECT_TRUE(HiddenFilesIn(folder.path()).empty());
}

TEST_F(FaultTest, BackupThatCannotBeMadeStopsTheRun) {
    options.r_modus = 0;
    std::string source = folder.write("nobak", text);
    ASSERT_EQ(mkdir((source + "-BAK").c_str(), 0755), 0);
    folder.write("nobak-BAK/inside", "keeps the folder non-empty");
    RunResult result = convert(source);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(ReadFile(source), text);
    EXPECT_EQ(ReadFile(source + "-BAK/inside"), "keeps the folder non-empty");
    EXPECT_NE(out.text().find("rename failed"), std::string::npos);
}

TEST_F(FaultTest, SourcesThatCannotBeLoadedAreNotConverted) {
    std::string fifo = folder.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string dir = folder.file("dir");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    for (const std::string& source : {fifo, dir, folder.file("missing")}) {
        for (int32_t naming : {0, 1}) {
            options.r_modus = naming;
            RunResult result = convert(source);
            EXPECT_FALSE(result.ok) << source;
            EXPECT_FALSE(result.error.empty());
            EXPECT_FALSE(Exists(source + "-N"));
            EXPECT_FALSE(Exists(source + "-BAK"));
        }
    }
    EXPECT_NE(out.text().find("BFile error: '" + fifo + "'"), std::string::npos);
}

// Converts source in a child process that may write files of 100000 bytes at
// most; with the size signal on, going beyond kills it. Returns its wait status.
int convertUnderSizeLimit(const std::string& source, int32_t naming, bool signalKills, int32_t mode = kModeUtf8) {
    pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, signalKills ? SIG_DFL : SIG_IGN);
        rlimit limit{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        Options options;
        options.r_modus = naming;
        options.pop_ind = mode;
        RunConfig config;
        config.options = &options;
        config.exports = &kExportStage;
        _exit(AlyBFile(source.c_str(), config).ok ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// A write that fails (here: beyond the file size limit) removes the partial
// output and, in backup mode, puts the source back under its name.
TEST_F(FaultTest, WriteFailureLeavesNothingHalfWritten) {
    const std::string big(200000, 'x');
    for (int32_t naming : {0, 1}) {
        std::string source = folder.write("big" + std::to_string(naming), big);
        int status = convertUnderSizeLimit(source, naming, false);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 3) << "the failure is reported";
        EXPECT_EQ(ReadFile(source), big);
        EXPECT_FALSE(Exists(source + "-N"));
        EXPECT_FALSE(Exists(source + "-BAK"));
    }
}

// A run that is killed while it writes leaves nothing half-written under the
// user's names: the output is written under a hidden name and put in place
// when complete.
TEST_F(FaultTest, KilledRunLeavesNoHalfWrittenFile) {
    const std::string big(200000, 'x');
    for (int32_t naming : {0, 1}) {
        TempFolder here;
        std::string source = here.write("big.txt", big);
        ASSERT_TRUE(WIFSIGNALED(convertUnderSizeLimit(source, naming, true))) << "the limit was meant to kill the run";
        for (const auto& entry : std::filesystem::directory_iterator(here.path())) {
            const std::string name = entry.path().filename().string();
            if (name == "big.txt" || name == "big.txt-BAK") EXPECT_EQ(ReadFile(here.file(name)), big) << name;
            else EXPECT_TRUE(name.rfind(".big.txt", 0) == 0 && name.find(".glyfto-") != std::string::npos) << name;
        }
        EXPECT_TRUE(Exists(source) || Exists(source + "-BAK")) << naming;
    }
}

// A run that fails for want of space keeps what was there before it: an older
// backup in backup mode, an older output in new-file mode. The disk fills up
// for real on a small tmpfs (as root) and through a file size limit.
TEST_F(FaultTest, FailedWriteKeepsTheOlderBackupAndTheOlderOutput) {
    const std::string big(40000, '\x84');  // each byte grows to five in mode hex
    for (int32_t naming : {0, 1}) {
        for (bool fullDisk : {false, true}) {
            SCOPED_TRACE(std::string(naming == 0 ? "backup" : "new file") +
                         (fullDisk ? ", full disk" : ", size limit"));
            MountedFolder disk("tmpfs", "size=128k");
            if (fullDisk && !disk.mounted()) {
                std::printf("no tmpfs of our own (not root): the full disk is left out\n");
                continue;
            }
            TempFolder scratch;
            const std::string& where = fullDisk ? disk.folder().path() : scratch.path();
            const std::string source = where + "/old.txt";
            const std::string earlier = source + (naming == 0 ? "-BAK" : "h");
            TempFolder::WriteAt(source, big);
            TempFolder::WriteAt(earlier, "what the earlier run wrote");
            std::map<std::string, std::string> before = FolderState(where);
            if (fullDisk) {
                options.r_modus = naming;
                options.pop_ind = kModeHexa;
                RunResult result = convert(source);
                EXPECT_FALSE(result.ok);
                EXPECT_NE(result.error.find("No space left"), std::string::npos) << result.error;
            } else {
                int status = convertUnderSizeLimit(source, naming, false, kModeHexa);
                ASSERT_TRUE(WIFEXITED(status));
                EXPECT_EQ(WEXITSTATUS(status), 3) << "the failure is reported";
            }
            EXPECT_EQ(FolderState(where), before);
        }
    }
}

// Another program saves the file while it is being converted: the run must
// neither take that file for the source nor rename anything over it.
TEST_F(FaultTest, AFileThatAppearsAtTheSourcesNameIsNeverReplaced) {
    options.r_modus = 0;
    for (RenameStep when : {RenameStep::kSourceToBackup, RenameStep::kOutputToName}) {
        SCOPED_TRACE(when == RenameStep::kSourceToBackup ? "before the backup rename" : "between the renames");
        TempFolder here;
        const std::string source = here.write("letter.txt", text);
        const std::string saved = here.write("editor-save", "the user's newer text");
        RunResult result = convert(source, [&](RenameStep step) {
            if (step == when) {
                ASSERT_EQ(rename(saved.c_str(), source.c_str()), 0);
            }
        });
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(ReadFile(source), "the user's newer text");
        EXPECT_TRUE(HiddenFilesIn(here.path()).empty());
        // The message says what is where.
        if (when == RenameStep::kSourceToBackup) {
            EXPECT_FALSE(Exists(source + "-BAK")) << "the backup name is not given to the newer file";
            EXPECT_EQ(result.error, source + " changed while it was converted; it is left as it is, and nothing is "
                                             "renamed");
        } else {
            EXPECT_EQ(ReadFile(source + "-BAK"), text) << "the source is kept as its backup";
            EXPECT_EQ(result.error, source +
                                        " was saved by another program while it was converted and stays as it "
                                        "is; the source is kept as " +
                                        source + "-BAK");
        }
    }
}

// The last rename fails (the finished output vanished): the source goes back
// under its name, and an earlier backup, which the desktop program would have
// replaced, is still there.
TEST_F(FaultTest, AFailedLastRenameKeepsTheEarlierBackup) {
    options.r_modus = 0;
    const std::string source = folder.write("letter.txt", text);
    folder.write("letter.txt-BAK", "the earlier backup");
    std::map<std::string, std::string> before = FolderState(folder.path());
    RunResult result = convert(source, [&](RenameStep step) {
        if (step != RenameStep::kOutputToName) return;
        for (const std::string& name : HiddenFilesIn(folder.path()))
            if (name.rfind(".letter.txt.glyfto-", 0) == 0) unlink(folder.file(name).c_str());
    });
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(FolderState(folder.path()), before);
}

// Names up to the longest a folder holds: a new file or a backup whose name
// would be too long fails cleanly; every other converts, however little room
// the name leaves for the hidden file beside it.
TEST_F(FaultTest, LongNamesConvertOrFailCleanly) {
    for (int32_t naming : {0, 1}) {
        for (std::size_t length = 240; length <= 255; ++length) {
            SCOPED_TRACE(std::to_string(length) + (naming == 0 ? " backup" : " new file"));
            TempFolder here;
            options.r_modus = naming;
            const std::string leaf(length, 'a');
            const std::string source = here.write(leaf, text);
            const std::size_t added = naming == 0 ? 4 : 2;  // "-BAK", "-N"
            RunResult result = convert(source);
            std::map<std::string, std::string> state = FolderState(here.path());
            if (length + added > 255) {
                EXPECT_FALSE(result.ok);
                EXPECT_EQ(state, (std::map<std::string, std::string>{{leaf, FileEntry(text)}}));
                continue;
            }
            ASSERT_TRUE(result.ok) << result.error;
            const std::string converted = FileEntry("K\xC3\xA4se\n");
            if (naming == 0)
                EXPECT_EQ(state,
                          (std::map<std::string, std::string>{{leaf, converted}, {leaf + "-BAK", FileEntry(text)}}));
            else
                EXPECT_EQ(state,
                          (std::map<std::string, std::string>{{leaf, FileEntry(text)}, {leaf + "-N", converted}}));
        }
    }
}

// Run as root on another user's file, the result stays that user's, in
// either naming, with the source's permission bits.
TEST_F(FaultTest, AsRootTheOutputKeepsTheSourcesOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
    for (int32_t naming : {0, 1}) {
        options.r_modus = naming;
        std::string source = folder.write("theirs" + std::to_string(naming), text);
        ASSERT_EQ(chown(source.c_str(), 1234, 2345), 0);
        ASSERT_EQ(chmod(source.c_str(), 0640), 0);
        RunResult result = convert(source);
        ASSERT_TRUE(result.ok) << result.error;
        struct stat st;
        ASSERT_EQ(stat(result.output.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u) << naming;
        EXPECT_EQ(st.st_gid, 2345u) << naming;
        EXPECT_EQ(st.st_mode & 07777, 0640u) << naming;
    }
}

// A stop signal halfway through the writing, in both namings: the run ends
// with 128 + the signal, the hidden file is gone, every name is as before.
TEST_F(FaultTest, StopSignalMidwayRemovesTheHiddenFile) {
    class SignalHalfway : public ConversionHost {
    public:
        explicit SignalHalfway(int signal) : signal_(signal) {}
        void StatUpd(int64_t len, int64_t pos) override {
            if (pos >= len / 2) raise(signal_);
        }

    private:
        int signal_;
    };
    const std::string big(300000, '\x84');
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        for (int32_t naming : {0, 1}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + (naming == 0 ? ", backup" : ", new file"));
            TempFolder here;
            const std::string source = here.write("big.txt", big);
            here.write("big.txt-N", "an earlier output");
            std::map<std::string, std::string> before = FolderState(here.path());
            pid_t child = fork();
            if (child == 0) {
                RemoveOutputsOnStopSignals();
                SignalHalfway host(signal);
                Options childOptions;
                childOptions.r_modus = naming;
                RunConfig config;
                config.options = &childOptions;
                config.host = &host;
                AlyBFile(source.c_str(), config);
                _exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
            EXPECT_EQ(FolderState(here.path()), before);
        }
    }
}

TEST_F(FaultTest, NewOutputTakesTheSourcesModeWhateverTheMask) {
    std::string source = folder.write("open", text);
    chmod(source.c_str(), 0666);
    mode_t old = umask(022);
    RunResult result = convert(source);
    umask(old);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(modeOf(result.output), 0666u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"open", "open-N"})) << "no hidden file stays behind";
}

// A new output, named by the rules or given its own name, is written where
// nothing in its folder shows it (where the file system has files without
// names) and linked into place: it has the source's mode and attributes, and
// a file that takes its name in the meantime is never replaced.
TEST_F(FaultTest, ANewOutputTakesItsPlaceWholeAndNeverOverAFileThatAppeared) {
    const std::string userText = "the user's own text";
    for (bool ownName : {false, true}) {
        SCOPED_TRACE(ownName ? "an output name of its own" : "FILE-N");
        for (bool plant : {false, true}) {
            SCOPED_TRACE(plant ? "a file appears at the output's name" : "the name stays free");
            TempFolder here;
            const std::string source = here.write("letter.txt", text);
            const std::string target = ownName ? here.file("copy.txt") : source + "-N";
            outputPath = ownName ? target : "";
            ASSERT_EQ(chmod(source.c_str(), 0604), 0);
            if (setxattr(source.c_str(), "user.comment", "kept", 4, 0) != 0) GTEST_SKIP() << "no user attributes here";
            const int probe = open(here.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
            const bool unnamed = probe >= 0;
            if (unnamed) close(probe);

            const std::string targetLeaf = target.substr(here.path().size() + 1);
            std::vector<std::string> hiddenBeforeTheLink;
            RunResult result = convert(source, [&](RenameStep) {
                hiddenBeforeTheLink = HiddenFilesIn(here.path());
                if (plant) here.write(targetLeaf, userText);
            });
            EXPECT_EQ(hiddenBeforeTheLink.size(), unnamed ? 0u : 1u);
            EXPECT_TRUE(HiddenFilesIn(here.path()).empty());
            if (plant) {
                EXPECT_FALSE(result.ok);
                EXPECT_NE(result.error.find("appeared"), std::string::npos) << result.error;
                EXPECT_EQ(FolderState(here.path()),
                          (std::map<std::string, std::string>{{"letter.txt", FileEntry(text)},
                                                              {targetLeaf, FileEntry(userText)}}));
                continue;
            }
            ASSERT_TRUE(result.ok) << result.error;
            EXPECT_EQ(result.output, target);
            EXPECT_EQ(ReadFile(target), "K\xC3\xA4se\n");
            EXPECT_EQ(modeOf(target), 0604u);
            char value[16];
            const ssize_t n = getxattr(target.c_str(), "user.comment", value, sizeof value);
            EXPECT_EQ(n < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(n)), "kept");
            struct stat st;
            ASSERT_EQ(stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_nlink, 1u);
        }
    }
}

// An earlier output is replaced by swapping names, and what came back is
// checked: a file another program saved under the name just before the swap
// gets its name back, and the run fails with every name as it was.
TEST_F(FaultTest, AnOutputSavedAtTheNameJustBeforeTheSwapIsNeverReplaced) {
    for (bool ownName : {false, true}) {
        for (bool save : {false, true}) {
            SCOPED_TRACE(std::string(ownName ? "-o OUT" : "FILE-N") + (save ? ", saved meanwhile" : ""));
            TempFolder here;
            const std::string source = here.write("letter.txt", text);
            const std::string target = ownName ? here.file("out.txt") : source + "-N";
            outputPath = ownName ? target : "";
            const std::string targetLeaf = target.substr(here.path().size() + 1);
            here.write(targetLeaf, "an earlier output");
            const std::string saved = here.write("editor-save", "the user's newer text");
            RunResult result = convert(source, [&](RenameStep) {
                if (save) {
                    ASSERT_EQ(rename(saved.c_str(), target.c_str()), 0);
                }
            });
            EXPECT_TRUE(HiddenFilesIn(here.path()).empty());
            EXPECT_EQ(ReadFile(source), text);
            if (!save) {
                ASSERT_TRUE(result.ok) << result.error;
                EXPECT_EQ(ReadFile(target), "K\xC3\xA4se\n");
                continue;
            }
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.error, target + " changed while the file was converted; it is left as it is");
            EXPECT_EQ(ReadFile(target), "the user's newer text");
        }
    }
}

// A file manager reads a swap of names as two renames and keeps the second
// as the last word on each name. Whatever replaces a name (backup mode, an
// earlier output) must end on "renamed to FILE", as a plain rename over FILE
// does, or FILE vanishes from the file manager's view until a reload.
TEST_F(FaultTest, APlacingEndsWithTheResultRenamedToItsName) {
    for (int32_t naming : {0, 1, 2}) {
        SCOPED_TRACE(naming == 0 ? "backup" : naming == 1 ? "over an earlier FILE-N" : "a restore");
        TempFolder here;
        options.r_modus = naming == 1 ? 1 : 0;
        const std::string source = here.write("letter.txt", text);
        if (naming == 1) here.write("letter.txt-N", "an earlier output");
        if (naming == 2) {
            ASSERT_TRUE(convert(source).ok);
        }
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, here.path().c_str(), IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_CREATE),
                  0);
        std::string leaf = "letter.txt";
        if (naming == 2) {
            RestorePlan plan;
            plan.file = source;
            const Restored restored = Restore(plan);
            ASSERT_TRUE(restored.ok) << restored.error;
            EXPECT_EQ(ReadFile(source), text);
        } else {
            RunResult result = convert(source);
            ASSERT_TRUE(result.ok) << result.error;
            leaf = result.output.substr(here.path().size() + 1);
        }
        std::vector<uint32_t> aboutTheName;
        alignas(inotify_event) char events[1 << 16];
        for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
            for (char* at = events; at < events + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && leaf == event->name) aboutTheName.push_back(event->mask);
                at += sizeof(inotify_event) + event->len;
            }
        }
        close(watch);
        ASSERT_FALSE(aboutTheName.empty());
        EXPECT_TRUE(aboutTheName.back() & IN_MOVED_TO) << "the last event on " << leaf << ": " << aboutTheName.back();
    }
}

TEST(LoadTest, MappedFileThatShrinksIsMarkedDamaged) {
    TempFolder folder;
    std::string path = folder.write("shrinks", std::string(4 << 20, 'a'));
    LoadedFile file;
    ASSERT_TRUE(file.load(path.c_str()));
    EXPECT_EQ(file.data()[file.size()], '\0');
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    volatile char sum = 0;
    for (int64_t i = 0; i < file.size(); i += 4096) sum = sum + file.data()[i];
    EXPECT_TRUE(file.damaged()) << "a mapped file was read; reading a copy would make this test moot";
}

TEST(LoadTest, WholeFileWithClosingNul) {
    TempFolder folder;
    for (std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{1} << 20, (std::size_t{1} << 20) + 4096}) {
        std::string path = folder.write("f", std::string(size, 'z'));
        LoadedFile file;
        ASSERT_TRUE(file.load(path.c_str()));
        EXPECT_EQ(file.size(), static_cast<int64_t>(size));
        EXPECT_EQ(file.data()[size], '\0');
        EXPECT_FALSE(file.damaged());
    }
}

}  // namespace
}  // namespace glyfto
