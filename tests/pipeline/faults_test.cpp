// The user's files survive every failure: nothing is lost, nothing is written
// through a planted name, nothing half-written stays under the user's names.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "pipeline/load.h"
#include "pipeline/run.h"
#include "support/temp_folder.h"

namespace glyfto {
namespace {

using testing::CapturedStream;
using testing::Exists;
using testing::ReadFile;
using testing::TempFolder;

class FaultTest : public ::testing::Test {
protected:
    RunResult convert(const std::string& path) {
        RunConfig config;
        config.options = &options;
        config.diag = Diagnostics(out.stream());
        config.exports = &kExportStage;
        return AlyBFile(path.c_str(), config);
    }
    mode_t modeOf(const std::string& path) {
        struct stat st;
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }

    TempFolder folder;
    Options options;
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

TEST_F(FaultTest, SetIdBitsAreNotCopied) {
    std::string source = folder.write("setid", text);
    chmod(source.c_str(), 06755);
    ASSERT_TRUE(convert(source).ok);
    EXPECT_EQ(modeOf(source + "-N") & 06000, 0u);
}

TEST_F(FaultTest, PlantedNamesAtTheOutputAreNotWrittenThrough) {
    std::string victim = folder.write("victim", "precious");
    struct Plant {
        const char* what;
        void (*make)(const std::string& at, const std::string& victim);
    } plants[] = {
        {"link", [](const std::string& at, const std::string& v) { ASSERT_EQ(symlink(v.c_str(), at.c_str()), 0); }},
        {"folder", [](const std::string& at, const std::string&) { ASSERT_EQ(mkdir(at.c_str(), 0755), 0); }},
        {"fifo", [](const std::string& at, const std::string&) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }},
        {"hard link to the source", [](const std::string&, const std::string&) {}},
    };
    for (const Plant& p : plants) {
        std::string source = folder.write(std::string("src-") + p.what, text);
        std::string at = source + "-N";
        if (std::string(p.what) == "hard link to the source") ASSERT_EQ(link(source.c_str(), at.c_str()), 0);
        else p.make(at, victim);
        RunResult result = convert(source);
        EXPECT_FALSE(result.ok) << p.what;
        EXPECT_EQ(ReadFile(victim), "precious") << p.what;
        EXPECT_EQ(ReadFile(source), text) << p.what;
    }
    EXPECT_NE(out.text().find(" No Target access !\n"), std::string::npos);
}

TEST_F(FaultTest, BackupModeWithBlockedOutputPutsTheSourceBack) {
    options.r_modus = 0;
    std::string source = folder.write("blocked", text);
    // The backup name is free, but the run cannot create the output in a folder it may not write.
    if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    chmod(folder.path().c_str(), 0555);
    RunResult result = convert(source);
    chmod(folder.path().c_str(), 0755);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(ReadFile(source), text);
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
int convertUnderSizeLimit(const std::string& source, int32_t naming, bool signalKills) {
    pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, signalKills ? SIG_DFL : SIG_IGN);
        rlimit limit{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        Options options;
        options.r_modus = naming;
        RunConfig config;
        config.options = &options;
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
