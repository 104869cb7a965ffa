// Glyfto-Addon as a file manager starts it: a child process given the selected paths, without a
// desktop, so that alerts go to standard error.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <algorithm>
#include <filesystem>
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

// Taken out of the child's environment, so that a test run from within a desktop session still
// sees the add-on without one.
const std::vector<std::string> kNoDesktop = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
const char* const kSamples[] = {"letter-tos.txt",  "letter-pc.txt",    "letter-mac.txt",
                                "letter-ansi.txt", "letter-latex.tex", "letter-utf8.txt"};

const char kTabsAndNulBytes[] = "a\tb\0c\x84\r\nd\r\n";
// The length is given because a string built from the pointer alone would end at the NUL inside,
// after "a\tb". Taking 1 from sizeof leaves out only the literal's closing NUL, so 11 bytes
// remain.
const std::string kTabsAndNul(kTabsAndNulBytes, sizeof kTabsAndNulBytes - 1);

// The prefix goes in front of the add-on in argv, so that a wrapper command can start it, and the
// paths follow as its only arguments. Relative paths are resolved against cwd.
ChildOutcome Addon(const std::string& cwd, std::vector<std::string> paths, rlim_t file_limit = RLIM_INFINITY,
                   std::vector<std::string> prefix = {}) {
    Child child;
    child.argv = std::move(prefix);
    child.argv.push_back(GLYFTO_ADDON);
    child.argv.insert(child.argv.end(), paths.begin(), paths.end());
    child.cwd = cwd;
    child.unset = kNoDesktop;
    child.file_limit = file_limit;
    return RunChild(child);
}

// A directory iterator promises no order, so the bare names are sorted. Two folders with the same
// contents then compare equal, and a test can write its expected list alphabetically.
std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The programs convert a file under its own name, so tests work on copies and the samples stay as
// they are. This form of copy_file throws when it fails, which ends the test at once.
void copySamples(const TempFolder& to) {
    for (const char* name : kSamples)
        std::filesystem::copy_file(std::string(GLYFTO_SAMPLES) + "/" + name, to.file(name));
}

// What the desktop program writes in mode 0 with backup naming, tabs kept and NUL bytes
// dropped: its command line with the same options.
TEST(Program, ConvertsAsTheDesktopProgramDoesWithTheAddonsOptions) {
    // Each program gets a folder of its own with the same files, since the second to run would
    // otherwise meet the first one's output and backups.
    TempFolder addon, desktop;
    copySamples(addon);
    copySamples(desktop);
    for (const TempFolder* folder : {&addon, &desktop}) folder->write("tabs and nul.txt", kTabsAndNul);

    std::vector<std::string> names(std::begin(kSamples), std::end(kSamples));
    names.push_back("tabs and nul.txt");
    ChildOutcome converted = Addon(addon.path(), names);
    EXPECT_EQ(converted.status, 0) << converted.err;

    Child convert;
    convert.argv = {GLYFTO_CONVERT, "-b", "-m", "utf8", "-t", "0", "-z", "kill", "-q"};
    convert.argv.insert(convert.argv.end(), names.begin(), names.end());
    convert.cwd = desktop.path();
    ASSERT_EQ(RunChild(convert).status, 0);

    // Comparing the names first catches a file or backup that only one program leaves behind,
    // which the loop over the known names would miss.
    EXPECT_EQ(listing(addon.path()), listing(desktop.path()));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadFile(addon.file(name)), ReadFile(desktop.file(name)));
        EXPECT_EQ(ReadFile(addon.file(name + "-BAK")), ReadFile(desktop.file(name + "-BAK")));
    }
    // Two programs that err alike would still agree, so one result is also checked against fixed
    // bytes: the tab stays, the NUL goes, 84 becomes C3 A4 (ä) and both CR LF pairs become LF.
    EXPECT_EQ(ReadFile(addon.file("tabs and nul.txt")), "a\tbc\xC3\xA4\nd\n");
    // LaTeX notation is never rewritten by the add-on.
    EXPECT_NE(ReadFile(addon.file("letter-latex.tex")).find("M\"uller"), std::string::npos);
}

TEST(Program, PathsWithBlanksUmlautsAndLeadingDashesAreFiles) {
    TempFolder folder;
    // 81 and E1 are ü and ß in the DOS PC set. The literal is split because a hexadecimal escape
    // takes in every hex digit that follows, so the e would otherwise become part of \xE1.
    const std::string text = "Gr\x81\xE1"
                             "e\r\n";
    // Four of the names look like options. Qt itself takes -platform and -reverse from a program's
    // arguments, so these two would vanish from the selection if Qt saw them first.
    const std::vector<std::string> names = {
        "Brief an Oma.txt", "M\xC3\xBCller \xC3\xA4.txt", "-n", "--help", "-platform", "-reverse"};
    for (const std::string& name : names) folder.write(name, text);
    Child child;
    // One file is given by its full path and the others by bare names, so both ways of naming a
    // file are covered.
    child.argv = {GLYFTO_ADDON, "Brief an Oma.txt", folder.file("M\xC3\xBCller \xC3\xA4.txt"), "-n", "--help",
                  "-platform",  "-reverse"};
    child.cwd = folder.path();
    // Chosen beforehand, so that nothing else names the platform and "-platform" is only a file.
    child.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    child.set = {{"QT_QPA_PLATFORM", "offscreen"}};
    ChildOutcome converted = RunChild(child);
    EXPECT_EQ(converted.status, 0) << converted.err;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadFile(folder.file(name)), "Grüße\n");
        EXPECT_EQ(ReadFile(folder.file(name + "-BAK")), text);
    }
}

TEST(Program, PrintsTheDiagnosticLinesAndEchoesTheAttributes) {
    TempFolder folder;
    const std::string path = folder.write("letter.txt", "K\x84se\n");
    const std::string value = "Hallo Welt";
    // Some file systems refuse user attributes. The test is then skipped, since a failure here
    // says nothing about the add-on.
    if (setxattr(path.c_str(), "user.comment", value.data(), value.size(), 0) != 0)
        GTEST_SKIP() << "no user attributes here";
    ChildOutcome converted = Addon(folder.path(), {"letter.txt"});
    EXPECT_EQ(converted.status, 0);
    // The lines in their order: the rename, the output's opening and writing, the attribute
    // values copied; the output ends a line.
    EXPECT_EQ(converted.out, "\t\n rename: '" + path + "' \n \t to: '" + path + "-BAK'\n\n\n" + value + "\n");
    // The attribute was set on the file that is now the backup, so finding it under the old name
    // shows that it was copied to the new file. getxattr adds no closing NUL; the zeroed array
    // supplies it for the comparison as a string.
    char copied[64] = {};
    EXPECT_EQ(getxattr(path.c_str(), "user.comment", copied, sizeof copied), ssize_t(value.size()));
    EXPECT_EQ(copied, value);
}

// A file too large to write fails in the middle of the selection.
TEST(Program, AFailedFileIsListedLeftAsItWasAndTheOthersAreConverted) {
    TempFolder folder;
    const std::string small = "K\x84se\r\n", big(256 * 1024, '\x84');
    folder.write("first.txt", small);
    folder.write("big.txt", big);
    folder.write("last.txt", small);
    // The limit of 64 KiB lies between the two sizes: the small files take a few bytes, while
    // big.txt holds 256 KiB even before conversion. It stands in the middle so that the file after
    // it shows whether the run goes on.
    ChildOutcome converted = Addon(folder.path(), {"first.txt", "big.txt", "last.txt"}, 64 * 1024);
    // One failed file is enough for status 1, even though the other two were converted.
    EXPECT_EQ(converted.status, 1);
    EXPECT_EQ(ReadFile(folder.file("first.txt")), "Käse\n");
    EXPECT_EQ(ReadFile(folder.file("last.txt")), "Käse\n");
    EXPECT_EQ(ReadFile(folder.file("big.txt")), big);
    // There must be no big.txt-BAK and no partly written file: a failure has to leave the folder's
    // names as they were, not just the file's bytes.
    EXPECT_EQ(listing(folder.path()),
              (std::vector<std::string>{"big.txt", "first.txt", "first.txt-BAK", "last.txt", "last.txt-BAK"}));
    // The list gives the path with its folder although the argument was a bare name, and ends with
    // the system's own text for the error EFBIG.
    EXPECT_NE(converted.err.find("--\nGlyfto-AddOn\n\tNicht umgewandelt / not converted:\n" + folder.file("big.txt") +
                                 ": write failed: File too large\n"),
              std::string::npos)
        << converted.err;
    EXPECT_NE(converted.err.find("[ OK ]"), std::string::npos);
}

TEST(Program, ASecondRunKeepsTheOriginalAsTheBackupAndFailsSayingSo) {
    TempFolder folder;
    const std::string original = ReadFile(std::string(GLYFTO_SAMPLES) + "/letter-pc.txt");
    folder.write("x.txt", original);
    EXPECT_EQ(Addon(folder.path(), {"x.txt"}).status, 0);
    // Read before the second run, to show afterwards that the converted text was not converted
    // again. A second rename to x.txt-BAK would replace the original with this text.
    const std::string once = ReadFile(folder.file("x.txt"));
    ChildOutcome again = Addon(folder.path(), {"x.txt"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(ReadFile(folder.file("x.txt-BAK")), original);
    EXPECT_EQ(ReadFile(folder.file("x.txt")), once);
    EXPECT_NE(again.err.find("not converted: x.txt-BAK is already there (perhaps the original); move it away to "
                             "convert again\n"),
              std::string::npos)
        << again.err;
    EXPECT_EQ(listing(folder.path()), (std::vector<std::string>{"x.txt", "x.txt-BAK"}));
}

// Passed over by design: the selection has not failed.
TEST(Program, AProgramFileIsLeftAsItWasAndListed) {
    TempFolder folder;
    // The first 4096 bytes of the running test program serve as a real executable's beginning, so
    // no binary sample is needed.
    const std::string program = ReadFile("/proc/self/exe").substr(0, 4096);
    folder.write("program", program);
    ChildOutcome converted = Addon(folder.path(), {"program"});
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.err.find("not a text file: program\n"), std::string::npos) << converted.err;
    EXPECT_EQ(listing(folder.path()), std::vector<std::string>{"program"});
    EXPECT_EQ(ReadFile(folder.file("program")), program);
}

// Nothing is renamed and nothing written for a file that cannot be read.
TEST(Program, AnUnreadableFileIsNotTouched) {
    TempFolder folder;
    const std::string path = folder.write("secret.txt", "K\x84se\r\n");
    // Mode 0200 leaves the owner write permission only, so it is the reading that fails.
    ASSERT_EQ(chmod(path.c_str(), 0200), 0);
    std::vector<std::string> prefix;
    if (geteuid() == 0) {
        // Root reads anything: the add-on runs as nobody, in a folder nobody may change.
        ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
        // 65534 is the usual number of the user nobody. Clearing the groups matters too, as the
        // child would otherwise keep root's supplementary groups.
        prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    ChildOutcome converted = Addon(folder.path(), {"secret.txt"}, RLIM_INFINITY, prefix);
    EXPECT_EQ(converted.status, 1) << converted.err;
    EXPECT_NE(converted.err.find(path + ": "), std::string::npos) << converted.err;
    EXPECT_EQ(listing(folder.path()), std::vector<std::string>{"secret.txt"});
    EXPECT_EQ(ReadFile(path), "K\x84se\r\n");
}

TEST(Program, StartedWithoutFilesItSaysWhereItBelongsAndEnds) {
    TempFolder folder;
    folder.write("letter.txt", "K\x84se\r\n");
    // An empty selection must not be taken as the whole working directory, so a convertible text
    // lies there and the listing below must show no backup of it.
    ChildOutcome started = Addon(folder.path(), {});
    EXPECT_EQ(started.status, 0);
    EXPECT_NE(started.err.find("Outsch\nGlyfto-AddOn V0.82 Haiku \n\tconverts Alien-Text   :)\nIt's a Tracker "
                               "Add-On,  so move it to:\n\t/home/config/add-ons/Tracker\n\nOn Linux it is in the "
                               "file managers' context menus"),
              std::string::npos)
        << started.err;
    EXPECT_NE(started.err.find("[ Outch ]"), std::string::npos);
    EXPECT_EQ(listing(folder.path()), std::vector<std::string>{"letter.txt"});
}

TEST(Program, ExportsProcessRefs) {
    Child nm;
    // The file manager looks the function up by name in the loaded add-on, so it has to be in the
    // dynamic symbol table, which -D lists. T marks a global symbol in the code section. The blank
    // before T and the line end after the name make the match exact, so a mangled C++ name would
    // not pass.
    nm.argv = {"nm", "-D", "--defined-only", GLYFTO_ADDON};
    ChildOutcome symbols = RunChild(nm);
    ASSERT_EQ(symbols.status, 0) << symbols.err;
    EXPECT_NE(symbols.out.find(" T process_refs\n"), std::string::npos) << symbols.out;
}

}  // namespace
}  // namespace glyfto
