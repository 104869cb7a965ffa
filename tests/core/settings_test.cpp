/*
 * Checks that window position, options and background colour survive a trip through the settings
 * file, and what remains when saving fails. Each test starts with XDG_CONFIG_HOME naming a folder
 * that does not exist yet; Setsettings creates it and writes the file, and Getsettings reads the
 * file into structures that already hold values. Whatever the file lacks keeps those values. The
 * last tests put obstacles at the file's name or at the ".new" name beside it, through which a
 * save passes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "support/temp_folder.h"

namespace glyfto {
namespace {

using test::CapturedStream;
using test::ReadFile;
using test::TempFolder;

// Redirects the settings folder for one test and puts the environment back afterwards, since the
// variable belongs to the whole process and would leak into later tests.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Copied before setenv below, which may invalidate the pointer getenv returned.
        saved_ = old != nullptr ? old : "";
        // Kept apart from saved_, because an empty string alone could not tell a variable set to
        // nothing from one that was not set.
        hadValue_ = old != nullptr;
        // Just the path is made here, not the folder; the tests of a missing folder and of the
        // first start depend on that.
        config_ = folder_.file("config");
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    }
    void TearDown() override {
        if (hadValue_) setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
    }

    TempFolder folder_;
    std::string config_;
    std::string saved_;
    bool hadValue_ = false;
};

TEST_F(SettingsTest, MissingFolderReadsNothingAndCreatesNothing) {
    Options options;
    WindowSettings window;
    // A failed read returns false and leaves both structures at their defaults, and looking for
    // the file must not create the folder.
    EXPECT_FALSE(Getsettings(Getsetfile, options, window));
    EXPECT_FALSE(test::Exists(config_));
    EXPECT_EQ(window.WIN_W, 460);
    EXPECT_EQ(options.r_modus, 1);
}

TEST_F(SettingsTest, FirstStartWritesDefaultsAndReadsThemBack) {
    Options options;
    WindowSettings window;
    CapturedStream out;
    Setsettings(Getsetfile, options, window, Diagnostics(out.stream()));
    EXPECT_EQ(out.text(), "");

    struct stat st;
    ASSERT_EQ(stat(config_.c_str(), &st), 0);
    // The mask drops the file type bits; the folder must be open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The name is spelled out instead of using Getsetfile, so changing the constant, which would
    // lose sight of files already saved, fails here.
    const std::string bytes = ReadFile(config_ + "/Glyfto_082.data");
    const unsigned char expected[28] = {0x00, 0x00, 0xF0, 0x41, 0x00, 0x00, 0x48, 0x42, 1, 0, 0,   0,   0,   0,
                                        0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 150, 180, 250, 0};
    // The size is asserted first, as memcmp would otherwise read past the end of a shorter file.
    // The byte comparison then pins field order, field sizes and byte order.
    ASSERT_EQ(bytes.size(), 28u);
    EXPECT_EQ(std::memcmp(bytes.data(), expected, 28), 0);

    ASSERT_TRUE(Getsettings(Getsetfile, options, window));
    EXPECT_EQ(window.WIN_X, 30);
    EXPECT_EQ(window.WIN_Y, 50);
    // WIN_W comes back as WIN_X plus its initial 460, so 30 + 460 = 490, and WIN_H as WIN_Y plus
    // 98, so 50 + 98 = 148. They act as far edges rather than as sizes.
    EXPECT_EQ(window.WIN_W, 490);
    EXPECT_EQ(window.WIN_H, 148);
}

TEST_F(SettingsTest, RoundTripOfEveryField) {
    // The four values differ from one another, so two fields swapped between writing and reading
    // would show.
    Options written{52, 0, 4, 2};
    WindowSettings window;
    window.WIN_X = 100;
    window.WIN_Y = 200;
    window.backcolor = {1, 2, 3, 4};
    Setsettings(Getsetfile, written, window, Diagnostics());

    Options read;
    WindowSettings restored;
    ASSERT_TRUE(Getsettings(Getsetfile, read, restored));
    EXPECT_EQ(read.pop_ind, 52);
    EXPECT_EQ(read.r_modus, 0);
    EXPECT_EQ(read.anz_tab, 4);
    EXPECT_EQ(read.nyl_mod, 2);
    EXPECT_EQ(restored.backcolor, (rgb_color{1, 2, 3, 4}));
    EXPECT_EQ(restored.WIN_W, 560);
    EXPECT_EQ(restored.WIN_H, 298);
}

TEST_F(SettingsTest, ShortFileRestoresOnlyWhatItHolds) {
    ASSERT_EQ(mkdir(config_.c_str(), 0700), 0);
    const unsigned char position[8] = {0x00, 0x00, 0xC8, 0x42, 0x00, 0x00, 0x48, 0x43};  // 100.0, 200.0
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Getsettings opens it.
    std::ofstream(config_ + "/Glyfto_082.data", std::ios::binary).write(reinterpret_cast<const char*>(position), 8);

    Options options{22, 0, 8, 1};
    WindowSettings window;
    // Eight of the 28 bytes are enough for success: the position is taken, the edges follow from
    // it, and options and colour stay as they were passed in.
    ASSERT_TRUE(Getsettings(Getsetfile, options, window));
    EXPECT_EQ(window.WIN_X, 100);
    EXPECT_EQ(window.WIN_Y, 200);
    EXPECT_EQ(window.WIN_W, 560);
    EXPECT_EQ(window.WIN_H, 298);
    EXPECT_EQ(options.pop_ind, 22);
    EXPECT_EQ(options.nyl_mod, 1);
    EXPECT_EQ(window.backcolor, (rgb_color{150, 180, 250, 0}));
}

TEST_F(SettingsTest, FolderThatCannotBeMadeIsReported) {
    // A regular file used as a parent folder makes creation fail even for root, which permission
    // bits would not.
    std::string blocker = folder_.write("file", "x");
    setenv("XDG_CONFIG_HOME", (blocker + "/sub").c_str(), 1);
    CapturedStream out;
    Setsettings(Getsetfile, Options{}, WindowSettings{}, Diagnostics(out.stream()));
    EXPECT_EQ(out.text(), "can't set(fn)!\n");
}

TEST_F(SettingsTest, AWriteThatFailsKeepsTheOldSettingsAndSaysWhy) {
    Options stored;
    stored.pop_ind = 52;
    // Creates the folder and an old file whose pop_ind of 52 differs from what the failing saves
    // below try to write.
    Setsettings(Getsetfile, stored, WindowSettings{}, Diagnostics());
    const std::string file = config_ + "/" + Getsetfile;
    // A name in the way of the new file, and then the settings' own name taken by a folder.
    for (const std::string& blocked : {file + ".new", file}) {
        SCOPED_TRACE(blocked);
        std::string old = ReadFile(file);
        // A folder cannot be created while the file holds the name. This case runs second because
        // it gives up the old file that the first one compares.
        if (blocked == file) std::filesystem::remove(file);
        std::filesystem::create_directory(blocked);
        CapturedStream out;
        Setsettings(Getsetfile, Options{}, WindowSettings{}, Diagnostics(out.stream()));
        // Just the beginning is compared, because the reason after the colon depends on the
        // system.
        EXPECT_EQ(out.text().rfind("can't write the settings '" + file + "': ", 0), 0u) << out.text();
        if (blocked != file) {
            EXPECT_EQ(ReadFile(file), old);
        }
        std::filesystem::remove(blocked);
        // With the folder at the final name, this shows that the unfinished ".new" file was
        // cleaned up.
        EXPECT_FALSE(std::filesystem::exists(file + ".new"));
    }
}

TEST_F(SettingsTest, ALinkAtTheNewFilesNameIsReplacedNotWrittenThrough) {
    // Makes the folder, without which the links below could not be created in it.
    Setsettings(Getsetfile, Options{}, WindowSettings{}, Diagnostics());
    const std::string file = config_ + "/" + Getsetfile;
    const std::string other = folder_.write("other.txt", "someone else's text");
    for (bool hard : {true, false}) {
        SCOPED_TRACE(hard);
        if (hard) std::filesystem::create_hard_link(other, file + ".new");
        else std::filesystem::create_symlink(other, file + ".new");
        Options stored;
        // A different number in each pass, so the second read cannot succeed on the file left by
        // the first.
        stored.pop_ind = hard ? 20 : 21;
        CapturedStream out;
        Setsettings(Getsetfile, stored, WindowSettings{}, Diagnostics(out.stream()));
        EXPECT_EQ(out.text(), "");
        // Both kinds of link lead to other.txt, so opening the ".new" name for writing without
        // removing it first would overwrite this text.
        EXPECT_EQ(ReadFile(other), "someone else's text");
        Options read;
        WindowSettings window;
        ASSERT_TRUE(Getsettings(Getsetfile, read, window));
        EXPECT_EQ(read.pop_ind, stored.pop_ind);
        // symlink_status looks at the name itself and does not follow a link. The name must also
        // be free again for the next pass to create its link.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file + ".new")));
    }
}

}  // namespace
}  // namespace glyfto
