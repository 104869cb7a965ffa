// What `cmake --install` puts into a prefix, and whether each file manager's action, run as that
// file manager runs it, converts the selected files; glyfto-actions in a scratch home.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace glyfto {
namespace {

using test::Child;
using test::ChildOutcome;
using test::Exists;
using test::ReadFile;
using test::RunChild;
using test::TempFolder;
namespace fs = std::filesystem;

// "Grüße" in a DOS code page, where 0x81 is ü and 0xE1 is ß, with a CR LF line end. The literal is
// split before the e because e is a hex digit and would otherwise be read as part of the \xE1
// escape.
const std::string kPcText = "Gr\x81\xE1"
                            "e\r\n";
// The expected result of converting kPcText: the two umlaut bytes become two-byte UTF-8 sequences,
// and CR LF becomes a plain LF.
const std::string kUtf8Text = "Grüße\n";

// Runs the real install step once per test suite, into a scratch prefix that the suite's tests
// share. They must therefore leave the prefix unchanged and do their writing in folders of their
// own. A suite derived from this one runs the setup again and gets a fresh prefix.
class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Held by pointer so that the folder lives from suite setup to suite teardown, not for the
        // whole run of the test program.
        prefix_ = new TempFolder;
        Child install;
        install.argv = {CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", prefix_->path()};
        ChildOutcome done = RunChild(install);
        ASSERT_EQ(done.status, 0) << done.out << done.err;
    }
    static void TearDownTestSuite() {
        delete prefix_;
        // Cleared because a derived suite uses the same static pointer and sets it anew in its own
        // setup.
        prefix_ = nullptr;
    }

    // Valid between suite setup and teardown, as it dereferences prefix_.
    static std::string At(const std::string& relative) { return prefix_->file(relative); }

    // The installed programs first on PATH, as for a user with that prefix; no desktop.
    static Child Program(std::vector<std::string> argv, const std::string& cwd) {
        Child child;
        child.argv = std::move(argv);
        child.cwd = cwd;
        child.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
        // The prefix's bin comes before the inherited PATH, so a bare name such as Glyfto-Addon
        // finds the program just installed and not a copy the machine may already have, while
        // tools such as man are still found.
        child.set = {{"PATH", At("bin") + ":" + std::getenv("PATH")}};
        return child;
    }

    static TempFolder* prefix_;
};
TempFolder* Installed::prefix_ = nullptr;

TEST_F(Installed, EveryFileIsThere) {
    std::vector<std::string> files = {"bin/Glyfto-Addon",
                                      "bin/Glyfto-Restore",
                                      "bin/glyfto-convert",
                                      "bin/glyfto-actions",
                                      "share/applications/Glyfto.desktop",
                                      "share/icons/hicolor/scalable/apps/glyfto.svg",
                                      "share/metainfo/org.glyfto.Glyfto.metainfo.xml",
                                      "share/nemo/actions/glyfto.nemo_action",
                                      "share/nemo/actions/glyfto-restore.nemo_action",
                                      "share/kio/servicemenus/glyfto.desktop",
                                      "share/file-manager/actions/glyfto.desktop",
                                      "share/file-manager/actions/glyfto-restore.desktop",
                                      "share/man/man1/glyfto-convert.1",
                                      "share/man/man1/Glyfto.1",
                                      "share/man/man1/Glyfto-Addon.1",
                                      "share/man/man1/Glyfto-Restore.1",
                                      "share/man/man1/glyfto-actions.1"};
    // The window program is expected only in builds that have it. Its desktop entry, icon and
    // manual page are in the list above and are expected in either case.
    if (HAS_DESKTOP_PROGRAM) files.push_back("bin/Glyfto");
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(fs::exists(At(file)));
    }
    // Existence alone would not show a program installed without its run permission, so that is
    // asked separately.
    for (const char* program : {"bin/Glyfto-Addon", "bin/Glyfto-Restore", "bin/glyfto-convert", "bin/glyfto-actions"})
        EXPECT_EQ(access(At(program).c_str(), X_OK), 0) << program;
    const std::string icon = ReadFile(At("share/icons/hicolor/scalable/apps/glyfto.svg"));
    EXPECT_NE(icon.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    EXPECT_NE(icon.find("viewBox=\"0 0 64 64\""), std::string::npos);
    // KDE refuses a service menu that may not be run.
    EXPECT_EQ(access(At("share/kio/servicemenus/glyfto.desktop").c_str(), X_OK), 0);
}

TEST_F(Installed, TheDesktopEntryIsValid) {
    const std::string entry = At("share/applications/Glyfto.desktop");
    ChildOutcome checked = RunChild(Program({"desktop-file-validate", entry}, "."));
    // 127 is the usual status for a command that could not be found. The validator is optional on
    // a test machine, so its absence skips the test instead of failing it.
    if (checked.status == 127) GTEST_SKIP() << "desktop-file-validate is not installed";
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    // The validator can print warnings or hints and still exit with 0, so its output has to be
    // empty as well.
    EXPECT_EQ(checked.out + checked.err, "");
    const std::string text = ReadFile(entry);
    // Entries that end in a line feed fix the value up to its end, so "Exec=Glyfto %F" followed by
    // a further argument would fail. The two Comment entries ask for the key alone and leave the
    // wording free.
    for (const char* line : {"Name=Glyfto\n", "Exec=Glyfto %F\n", "MimeType=text/plain;\n",
                             "Categories=Utility;TextTools;\n", "Icon=glyfto\n", "Comment=", "Comment[de]="})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// What software centres read: valid AppStream data (the addresses are not fetched) for the menu
// entry, with the window's picture.
TEST_F(Installed, TheSoftwareCentresMetadataIsValid) {
    const std::string metainfo = At("share/metainfo/org.glyfto.Glyfto.metainfo.xml");
    ChildOutcome checked = RunChild(Program({"appstreamcli", "validate", "--no-net", metainfo}, "."));
    if (checked.status == 127) GTEST_SKIP() << "appstreamcli is not installed";
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    const std::string text = ReadFile(metainfo);
    // The launchable id has to equal the file name under share/applications, which is how a
    // software centre ties this metadata to the menu entry.
    for (const char* part :
         {"<launchable type=\"desktop-id\">Glyfto.desktop</launchable>", "/docs/glyfto-window.png</image>"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

TEST_F(Installed, TheManualPagesRead) {
    for (const char* page :
         {"glyfto-convert.1", "Glyfto.1", "Glyfto-Addon.1", "Glyfto-Restore.1", "glyfto-actions.1"}) {
        SCOPED_TRACE(page);
        // -l makes man format the given file instead of searching for an installed page, and
        // --warnings sends the formatter's complaints to standard error, which is why that stream
        // must be empty below.
        Child man = Program({"man", "--warnings", "-l", At(std::string("share/man/man1/") + page)}, ".");
        // cat stands in for an interactive pager, and the fixed width keeps the layout independent
        // of the terminal the tests run in.
        man.set.push_back({"MANPAGER", "cat"});
        man.set.push_back({"MANWIDTH", "80"});
        ChildOutcome read = RunChild(man);
        if (read.status == 127) GTEST_SKIP() << "man is not installed";
        EXPECT_EQ(read.status, 0);
        EXPECT_EQ(read.err, "");
        EXPECT_NE(read.out.find("NAME"), std::string::npos);
        EXPECT_NE(read.out.find("EXIT STATUS"), std::string::npos);
    }
}

// The value of key in [group] of a desktop-entry style file.
std::string keyOf(const std::string& path, const std::string& group, const std::string& key) {
    // Reads line by line and remembers the group it is in; the first matching key wins. A missing
    // file, group or key gives an empty string. The "=" is part of the comparison, so asking for
    // Comment does not return Comment[de].
    std::ifstream in(path);
    std::string line, current;
    while (std::getline(in, line)) {
        // The length leaves out both brackets: in "[Desktop Entry]" the "]" is at index 14, so 13
        // characters are taken from index 1.
        if (!line.empty() && line[0] == '[') current = line.substr(1, line.find(']') - 1);
        else if (current == group && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
}

// An Exec line split as the desktop entry rules say, with %F standing for every path, one
// argument each, as the file managers expand it.
std::vector<std::string> expandVariables(const std::string& exec, const std::vector<std::string>& paths) {
    // Works in two passes: first the line is split into words, then %F is replaced. A path with
    // blanks thus stays one argument. For example, tool "a b" %F with the paths "x y" and "z"
    // gives tool, a b, x y, z.
    std::vector<std::string> words;
    std::string word;
    // inWord is kept apart from word being empty, so that "" gives an empty argument while a run
    // of several blanks gives none.
    bool quoted = false, inWord = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        // Inside quotes a backslash is dropped and the character after it is taken as it is, so \"
        // does not end the quoted part. Outside quotes a backslash is an ordinary character.
        if (quoted && c == '\\' && i + 1 < exec.size()) word += exec[++i];
        else if (c == '"') quoted = !quoted, inWord = true;
        else if (c == ' ' && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else word += c, inWord = true;
    }
    // The last word has no blank after it to end it, so it is added here.
    if (inWord) words.push_back(word);
    std::vector<std::string> argv;
    for (const std::string& w : words) {
        // A word is replaced when it is exactly %F. Other codes, or %F within a longer word, are
        // passed on unchanged.
        if (w == "%F") argv.insert(argv.end(), paths.begin(), paths.end());
        else argv.push_back(w);
    }
    return argv;
}

// Where to find one Exec line: the file's path below the prefix, and the group to read it from,
// since the three file formats name their groups differently.
struct Action {
    const char* file;
    const char* group;
};

// Takes the command line from the installed file and runs it, so a wrong program name or field
// code in that file fails here. The names bring in blanks, a leading dash and umlauts.
TEST_F(Installed, EachActionConvertsTwoFilesWithBlanksInTheirNames) {
    // clang-format off
    const Action actions[] = {
        {"share/nemo/actions/glyfto.nemo_action", "Nemo Action"},
        {"share/kio/servicemenus/glyfto.desktop", "Desktop Action glyftoConvertToUtf8"},
        {"share/file-manager/actions/glyfto.desktop", "X-Action-Profile main"},
    };
    // clang-format on
    for (const Action& action : actions) {
        SCOPED_TRACE(action.file);
        const std::string exec = keyOf(At(action.file), action.group, "Exec");
        // Checked before running, so a changed command shows up as itself and not just as files
        // that were not converted.
        EXPECT_EQ(exec, "Glyfto-Addon %F");
        // A new folder for each action, so that no -BAK file or converted text from the action
        // before it can influence the result.
        TempFolder folder;
        const std::vector<std::string> paths = {folder.write("Brief an Oma.txt", kPcText),
                                                folder.write("-Notiz f\xC3\xBCr \xC3\x84.txt", kPcText)};
        ChildOutcome ran = RunChild(Program(expandVariables(exec, paths), folder.path()));
        EXPECT_EQ(ran.status, 0) << ran.err;
        for (const std::string& path : paths) {
            EXPECT_EQ(ReadFile(path), kUtf8Text) << path;
            // The conversion has to leave the original bytes beside the file, under its name with
            // -BAK added; the restore action depends on that.
            EXPECT_EQ(ReadFile(path + "-BAK"), kPcText) << path;
        }
    }
    // The checks from here on pick files by their index in actions, so they have to be changed
    // together with the order of that table.
    const std::string nemo = ReadFile(At(actions[0].file));
    // notnone makes Nemo offer the action for one selected item or more, which fits a command that
    // takes a list of files.
    EXPECT_NE(nemo.find("Selection=notnone\n"), std::string::npos);
    EXPECT_NE(nemo.find("Name=Convert to UTF-8 (Glyfto)\n"), std::string::npos);
    EXPECT_EQ(keyOf(At(actions[1].file), "Desktop Entry", "Type"), "Service");
    EXPECT_EQ(keyOf(At(actions[2].file), "Desktop Entry", "Type"), "Action");
    EXPECT_EQ(keyOf(At(actions[2].file), "X-Action-Profile main", "MimeTypes"), "text/*;");
}

// Converts two files, then runs the restore command from each file manager's installed action.
// Both the file and its -BAK must be accepted as the selection, because a user may click on either
// one.
TEST_F(Installed, EachRestoreActionPutsTheOriginalsBackNamedByEitherName) {
    // clang-format off
    const Action actions[] = {
        {"share/nemo/actions/glyfto-restore.nemo_action", "Nemo Action"},
        {"share/kio/servicemenus/glyfto.desktop", "Desktop Action glyftoRestoreOriginal"},
        {"share/file-manager/actions/glyfto-restore.desktop", "X-Action-Profile main"},
    };
    // clang-format on
    for (const Action& action : actions) {
        SCOPED_TRACE(action.file);
        const std::string exec = keyOf(At(action.file), action.group, "Exec");
        EXPECT_EQ(exec, "Glyfto-Restore %F");
        TempFolder folder;
        const std::vector<std::string> paths = {folder.write("Brief an Oma.txt", kPcText),
                                                folder.write("-Notiz f\xC3\xBCr \xC3\x84.txt", kPcText)};
        // An assertion, because without the -BAK files of this conversion the restore below would
        // have nothing to work on.
        ASSERT_EQ(RunChild(Program({"Glyfto-Addon", paths[0], paths[1]}, folder.path())).status, 0);
        // The first by its FILE, the second by its FILE-BAK.
        ChildOutcome ran = RunChild(Program(expandVariables(exec, {paths[0], paths[1] + "-BAK"}), folder.path()));
        EXPECT_EQ(ran.status, 0) << ran.err;
        for (const std::string& path : paths) {
            EXPECT_EQ(ReadFile(path), kPcText) << path;
            // Restoring uses up the backup: the original text is back under the plain name and no
            // -BAK file stays behind.
            EXPECT_FALSE(Exists(path + "-BAK")) << path;
        }
    }
    EXPECT_NE(ReadFile(At(actions[0].file)).find("Name=Restore original (Glyfto)\n"), std::string::npos);
}

// A uca.xml as Thunar writes it, with two actions of the user's own.
const std::string kUsersUca = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<actions>\n"
                              "<action>\n"
                              "\t<icon>utilities-terminal</icon>\n"
                              "\t<name>Open Terminal Here</name>\n"
                              "\t<submenu></submenu>\n"
                              "\t<unique-id>1591112222222-1</unique-id>\n"
                              "\t<command>exo-open --working-directory %f --launch TerminalEmulator</command>\n"
                              "\t<description>Example for a custom action</description>\n"
                              "\t<range></range>\n"
                              "\t<patterns>*</patterns>\n"
                              "\t<startup-notify/>\n"
                              "\t<directories/>\n"
                              "</action>\n"
                              "<action>\n"
                              "\t<icon></icon>\n"
                              "\t<name>Zippen &amp; weg</name>\n"
                              "\t<submenu></submenu>\n"
                              "\t<unique-id>1700000000000-2</unique-id>\n"
                              "\t<command>zip -r &quot;%n.zip&quot; %N</command>\n"
                              "\t<description></description>\n"
                              "\t<range>*</range>\n"
                              "\t<patterns>*</patterns>\n"
                              "\t<other-files/>\n"
                              "</action>\n"
                              "</actions>\n";
// The unique ids tell our two actions from the user's in uca.xml, so the tests count them to see
// that an action was added once or taken out.
const std::string kOurId = "<unique-id>glyfto-convert-to-utf8</unique-id>";
const std::string kRestoreId = "<unique-id>glyfto-restore-original</unique-id>";
// These are file names of scripts and also the text of the menu entries, since Nautilus and Caja
// show a script under its file name.
const std::string kScriptName = "Convert to UTF-8 (Glyfto)";
const std::string kRestoreScriptName = "Restore original (Glyfto)";

// Searches again from one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Adds a scratch home folder to the installed prefix. GoogleTest makes a new fixture object for
// each test, so every test starts with an empty home, while the prefix is shared by the suite.
class UserActions : public Installed {
protected:
    // glyfto-actions with HOME in the scratch folder; with xdg, the XDG folders elsewhere in it.
    ChildOutcome Actions(const std::string& command, bool xdg = false) {
        Child child = Program({"glyfto-actions", command}, home_.path());
        // Values inherited from the tester's session would lead glyfto-actions to that person's
        // real folders. With xdg set, the same two names are also given in child.set, and the XDG
        // test relies on those values taking effect.
        child.unset.insert(child.unset.end(), {"XDG_CONFIG_HOME", "XDG_DATA_HOME"});
        child.set.push_back({"HOME", home_.path()});
        // This folder does not exist unless a test creates it, so a system-wide uca.xml on the
        // test machine cannot get into the results.
        child.set.push_back({"XDG_CONFIG_DIRS", home_.file("no-system-config")});
        if (xdg) {
            child.set.push_back({"XDG_CONFIG_HOME", home_.file("xdg-config")});
            child.set.push_back({"XDG_DATA_HOME", home_.file("xdg-data")});
        }
        return RunChild(child);
    }

    std::string Uca(const std::string& config = ".config") { return home_.file(config + "/Thunar/uca.xml"); }
    void WriteUca(const std::string& text, const std::string& config = ".config") {
        fs::create_directories(fs::path(Uca(config)).parent_path());
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before a program is started on it. Binary mode keeps the bytes exact for the comparisons
        // later.
        std::ofstream(Uca(config), std::ios::binary) << text;
    }

    TempFolder home_;
};

// Follows one uca.xml through install, a second install and remove. The second run must change
// nothing, and remove must give back the user's file byte for byte.
TEST_F(UserActions, InstallMergesOnceAndRemoveLeavesTheUsersFileAsItWas) {
    WriteUca(kUsersUca);
    // A mode narrower than the usual default, so that a file written anew without carrying over
    // its permissions would be noticed below.
    ASSERT_EQ(chmod(Uca().c_str(), 0600), 0);
    ChildOutcome first = Actions("install");
    EXPECT_EQ(first.status, 0) << first.err;
    const std::string merged = ReadFile(Uca());
    EXPECT_EQ(countOf(merged, kOurId), 1u);
    EXPECT_EQ(countOf(merged, kRestoreId), 1u);
    EXPECT_NE(merged.find("<command>Glyfto-Addon %F</command>"), std::string::npos);
    EXPECT_NE(merged.find("<command>Glyfto-Restore %F</command>"), std::string::npos);
    // Everything up to the closing </actions> tag has to appear in the merged file as one unbroken
    // piece, so reformatting or reordering the user's entries fails here.
    EXPECT_NE(merged.find(kUsersUca.substr(0, kUsersUca.rfind("</actions>"))), std::string::npos)
        << "the user's actions, untouched, before ours";
    EXPECT_EQ(ReadFile(Uca() + ".before-glyfto-actions"), kUsersUca);
    struct stat st;
    ASSERT_EQ(stat(Uca().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds and leaves the permissions to
    // compare.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Thunar alone needs to start again to see a change.
    const std::string restart = "Thunar shows the change once it starts again: quit it with \"thunar -q\"";
    for (const std::string& line : {std::string("installed: "), std::string("added the action: "), restart})
        EXPECT_NE(first.out.find(line), std::string::npos) << first.out;

    ChildOutcome second = Actions("install");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(ReadFile(Uca()), merged);
    // Two script names in two script folders make four lines; the fifth is for Thunar's file.
    EXPECT_EQ(countOf(second.out, "already installed: "), 5u) << second.out;
    // Nothing was changed by the second run, so there is no reason to tell the user to restart
    // Thunar.
    EXPECT_EQ(second.out.find(restart), std::string::npos) << second.out;

    ChildOutcome removed = Actions("remove");
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_NE(removed.out.find(restart), std::string::npos) << removed.out;
    EXPECT_EQ(ReadFile(Uca()), kUsersUca);
    for (const std::string& name : {kScriptName, kRestoreScriptName}) {
        EXPECT_FALSE(Exists(home_.file(".local/share/nautilus/scripts/" + name)));
        EXPECT_FALSE(Exists(home_.file(".config/caja/scripts/" + name)));
    }
}

// A script of ours that lost its run bit (a copy of the home folder, a
// chmod -R) is no action at all: install writes it again with the bit.
TEST_F(UserActions, InstallRepairsItsOwnScriptThatLostItsRunBit) {
    ASSERT_EQ(Actions("install").status, 0);
    const std::string script = home_.file(".local/share/nautilus/scripts/" + kScriptName);
    const std::string content = ReadFile(script);
    // 0644 takes away the run permission and leaves the content as it was, so the mode is the one
    // thing left to repair.
    ASSERT_EQ(chmod(script.c_str(), 0644), 0);
    ChildOutcome again = Actions("install");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("installed: " + script), std::string::npos) << again.out;
    struct stat st;
    ASSERT_EQ(stat(script.c_str(), &st), 0);
    // Run permission is wanted for owner, group and others alike; 0111 is those three bits, none
    // of which 0644 has.
    EXPECT_EQ(st.st_mode & 0111, 0111u);
    EXPECT_EQ(ReadFile(script), content);
}

// Starts the scripts with bare file names and the shown folder as working directory. With no path
// in front, "-n ä.txt" begins with a dash and still has to be treated as a file, not as an option.
TEST_F(UserActions, TheScriptsRunTheAddonOnNamesRelativeToTheFolderShown) {
    ASSERT_EQ(Actions("install").status, 0);
    for (const std::string script : {".local/share/nautilus/scripts/", ".config/caja/scripts/"}) {
        SCOPED_TRACE(script);
        const std::string path = home_.file(script + kScriptName);
        EXPECT_EQ(access(path.c_str(), X_OK), 0);
        TempFolder shown;
        shown.write("Brief an Oma.txt", kPcText);
        shown.write("-n \xC3\xA4.txt", kPcText);
        ChildOutcome ran = RunChild(Program({path, "Brief an Oma.txt", "-n \xC3\xA4.txt"}, shown.path()));
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ReadFile(shown.file("Brief an Oma.txt")), kUtf8Text);
        EXPECT_EQ(ReadFile(shown.file("-n \xC3\xA4.txt")), kUtf8Text);
        const std::string restore = home_.file(script + kRestoreScriptName);
        // One file is named by its plain name and the other by its -BAK name, as the restore
        // script has to take both.
        ran = RunChild(Program({restore, "Brief an Oma.txt", "-n \xC3\xA4.txt-BAK"}, shown.path()));
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ReadFile(shown.file("Brief an Oma.txt")), kPcText);
        EXPECT_EQ(ReadFile(shown.file("-n \xC3\xA4.txt")), kPcText);
    }
    // Thunar's two commands, in the order they are in its file: convert, then restore.
    const std::string thunar = ReadFile(Uca());
    TempFolder shown;
    const std::vector<std::string> paths = {shown.write("a b.txt", kPcText), shown.write("c d.txt", kPcText)};
    // start moves through the file from one command to the next. The user has no actions in this
    // test, so the first command found is the one that converts.
    std::size_t start = 0;
    // Both rounds work on the same two files: the first leaves them converted, and the second
    // needs the backups made by the first to bring the old text back.
    for (const std::string& expected : {kUtf8Text, kPcText}) {
        // 9 is the length of "<command>", so start points at the command's own text, and the next
        // round searches on from there.
        start = thunar.find("<command>", start) + 9;
        const std::string command = thunar.substr(start, thunar.find("</command>", start) - start);
        EXPECT_EQ(RunChild(Program(expandVariables(command, paths), shown.path())).status, 0) << command;
        for (const std::string& path : paths) EXPECT_EQ(ReadFile(path), expected) << command;
    }
}

// Tries an empty argument, an option spelling and a shortened word. Status 2 marks a usage error,
// apart from the 1 that stands for files left alone.
TEST_F(UserActions, AnythingButInstallOrRemoveIsAUsageErrorThatWritesNothing) {
    for (const char* command : {"", "--install", "instal"}) {
        SCOPED_TRACE(command);
        ChildOutcome ran = Actions(command);
        EXPECT_EQ(ran.status, 2);
        EXPECT_NE(ran.err.find("usage: glyfto-actions install | remove"), std::string::npos) << ran.err;
    }
    EXPECT_EQ(Actions("--help").status, 0);
    // Checked after all the runs, so it also covers --help: neither the wrong commands nor the
    // help may create a folder in the home.
    EXPECT_FALSE(Exists(home_.file(".config")));
    EXPECT_FALSE(Exists(home_.file(".local")));
}

TEST_F(UserActions, TheXdgFoldersAreHonoured) {
    ChildOutcome installed = Actions("install", true);
    EXPECT_EQ(installed.status, 0) << installed.err;
    EXPECT_TRUE(Exists(home_.file("xdg-data/nautilus/scripts/" + kScriptName)));
    EXPECT_TRUE(Exists(home_.file("xdg-config/caja/scripts/" + kScriptName)));
    EXPECT_EQ(countOf(ReadFile(Uca("xdg-config")), kOurId), 1u);
    // With both variables set, nothing may be created in the default places under HOME.
    EXPECT_FALSE(Exists(home_.file(".config")));
    EXPECT_FALSE(Exists(home_.file(".local")));
    // There was no uca.xml before, so the program reports a new file rather than an action added
    // to an existing one.
    EXPECT_NE(installed.out.find("made with the action: " + Uca("xdg-config")), std::string::npos);
    EXPECT_EQ(Actions("remove", true).status, 0);
    EXPECT_EQ(countOf(ReadFile(Uca("xdg-config")), kOurId), 0u);

    // A relative value counts for nothing: the defaults under HOME serve.
    Child relative = Program({"glyfto-actions", "install"}, home_.path());
    // Assigning replaces the whole list that Program filled, so PATH has to be given again. The
    // child's working directory is the home folder, where xdg-config and xdg-data exist from the
    // first half; a relative value that was followed would end up there.
    relative.set = {{"PATH", At("bin") + ":" + std::getenv("PATH")},
                    {"HOME", home_.path()},
                    {"XDG_CONFIG_HOME", "xdg-config"},
                    {"XDG_DATA_HOME", "xdg-data"},
                    {"XDG_CONFIG_DIRS", home_.file("no-system-config")}};
    EXPECT_EQ(RunChild(relative).status, 0);
    EXPECT_TRUE(Exists(home_.file(".local/share/nautilus/scripts/" + kScriptName)));
    EXPECT_EQ(countOf(ReadFile(Uca()), kOurId), 1u);
}

TEST_F(UserActions, AMalformedFileAndAScriptOfTheUsersAreLeftAlone) {
    // The closing "</actions>" and its line feed are 11 characters; the twelfth is the line feed
    // before them. The text then ends after the last </action> with its root element still open.
    const std::string broken = kUsersUca.substr(0, kUsersUca.size() - 12);
    WriteUca(broken);
    const std::string mine = home_.file(".config/caja/scripts/" + kScriptName);
    fs::create_directories(fs::path(mine).parent_path());
    // Has the name of our script but other content, so the name alone must not be enough for
    // install to overwrite it or for remove to delete it.
    std::ofstream(mine) << "#!/bin/sh\necho mine\n";
    for (const char* command : {"install", "remove"}) {
        SCOPED_TRACE(command);
        ChildOutcome ran = Actions(command);
        // Leaving something alone is reported by the exit status too, so a caller can tell it from
        // a full success.
        EXPECT_EQ(ran.status, 1);
        EXPECT_NE(ran.err.find("left alone: " + Uca() + ": is not well-formed XML"), std::string::npos) << ran.err;
        EXPECT_NE(ran.err.find("left alone: " + mine), std::string::npos) << ran.err;
        EXPECT_EQ(ReadFile(Uca()), broken);
        EXPECT_EQ(ReadFile(mine), "#!/bin/sh\necho mine\n");
        // The copy belongs to a change of the file; as nothing is changed here, none may appear.
        EXPECT_FALSE(Exists(Uca() + ".before-glyfto-actions"));
    }
}

TEST_F(UserActions, ALinkedFileIsChangedWhereItLiesAndTheSystemsActionsAreKept) {
    // A uca.xml kept with the user's dotfiles and linked into place.
    const std::string kept = home_.write("dotfiles-uca.xml", kUsersUca);
    fs::create_directories(fs::path(Uca()).parent_path());
    fs::create_symlink(kept, Uca());
    EXPECT_EQ(Actions("install").status, 0);
    // Writing a new file and renaming it over this path would replace the link with a regular file
    // and leave the dotfile out of date.
    EXPECT_TRUE(fs::is_symlink(Uca()));
    EXPECT_EQ(countOf(ReadFile(kept), kOurId), 1u);
    EXPECT_EQ(Actions("remove").status, 0);
    EXPECT_EQ(ReadFile(kept), kUsersUca);

    // Without a file of the user's, Thunar shows the system's actions: they stay in the new one.
    fs::remove(Uca());
    // The same folder that Actions passes as XDG_CONFIG_DIRS. Creating it now turns it into the
    // system's configuration for the next install.
    const std::string system = home_.file("no-system-config/Thunar/uca.xml");
    fs::create_directories(fs::path(system).parent_path());
    std::ofstream(system) << kUsersUca;
    EXPECT_EQ(Actions("install").status, 0);
    const std::string made = ReadFile(Uca());
    EXPECT_EQ(countOf(made, kOurId), 1u);
    // Two actions from the system's file plus convert and restore. The root tag "<actions>" is not
    // counted, as its s comes before the ">".
    EXPECT_EQ(countOf(made, "<action>"), 4u);
}

}  // namespace
}  // namespace glyfto
