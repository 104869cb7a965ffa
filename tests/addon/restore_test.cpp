// Glyfto-Restore, the add-on under the name that "Restore original (Glyfto)" runs: a child
// process given the selected paths, without a desktop, so that its alert goes to standard error.
#include <gtest/gtest.h>

#include <fstream>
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

// The program goes in as argv[0] and the paths follow as they stand, so no shell splits or quotes
// them. They may be relative names, since the child starts in cwd.
ChildOutcome RunProgram(const char* program, const std::string& cwd, const std::vector<std::string>& paths) {
    Child child;
    child.argv = {program};
    child.argv.insert(child.argv.end(), paths.begin(), paths.end());
    child.cwd = cwd;
    // QT_QPA_PLATFORM goes too: a value such as offscreen would give Qt a working platform even
    // without a display.
    child.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    return RunChild(child);
}

// One run mixes both outcomes, to show that a file that can't be restored doesn't keep the others
// from it.
TEST(RestoreProgram, PutsBackWhatTheAddonConvertedAndListsWhatItLeftAlone) {
    TempFolder folder;
    const std::string tos = "K\x84se\r\n";
    // The name "-b c.txt" starts like an option and holds a blank; both programs must still take
    // it as a path.
    for (const char* name : {"a.txt", "-b c.txt", "edited.txt"}) folder.write(name, tos);
    folder.write("alone.txt", "nie umgewandelt\n");
    ASSERT_EQ(RunProgram(GLYFTO_ADDON, folder.path(), {"a.txt", "-b c.txt", "edited.txt"}).status, 0);
    std::ofstream(folder.file("edited.txt"), std::ios::app) << "neu\n";

    // The second path names the backup, not the converted file; either name leads to the same
    // restore.
    const ChildOutcome restored =
        RunProgram(GLYFTO_RESTORE, folder.path(), {"a.txt", "-b c.txt-BAK", "edited.txt", "alone.txt"});
    // Two of the four files were left alone, which is enough for status 1.
    EXPECT_EQ(restored.status, 1);
    EXPECT_EQ(ReadFile(folder.file("a.txt")), tos);
    EXPECT_EQ(ReadFile(folder.file("-b c.txt")), tos);
    EXPECT_FALSE(Exists(folder.file("a.txt-BAK")));
    EXPECT_FALSE(Exists(folder.file("-b c.txt-BAK")));
    EXPECT_EQ(ReadFile(folder.file("edited.txt")), "Käse\nneu\n");
    EXPECT_EQ(ReadFile(folder.file("edited.txt-BAK")), tos);
    EXPECT_NE(restored.err.find("--\nGlyfto-AddOn\n\tNicht wiederhergestellt / not restored:\n" +
                                folder.file("edited.txt") + ": it was changed after it was converted"),
              std::string::npos)
        << restored.err;
    EXPECT_NE(restored.err.find(folder.file("alone.txt") + ": there is no " + folder.file("alone.txt-BAK") +
                                " to restore from\n"),
              std::string::npos)
        << restored.err;
    EXPECT_NE(restored.err.find("[ OK ]"), std::string::npos) << "the alert, as a user sees it: " << restored.err;
}

}  // namespace
}  // namespace glyfto
