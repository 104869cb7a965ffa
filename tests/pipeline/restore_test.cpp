// Putting originals back: after a conversion in backup mode (the command
// line's or the add-on's), never over a FILE changed since unless forced, on
// a file system without attributes, and with FILE there whenever the restore
// is stopped.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "pipeline/place/restore.h"
#include "pipeline/run/run.h"
#include "support/folder_state.h"
#include "support/temp_folder.h"

namespace glyfto {
namespace {

using test::Exists;
using test::MountedFolder;
using test::ReadFile;
using test::TempFolder;

// Bytes 84, 81 and E1 stand for ä, ü and ß. The literal is split before the e because e is a hex
// digit, and "\xE1e" would be read as one escape.
const std::string kOriginal = "K\x84se und Gr\x81\xE1" "e\r\n";  // TOS
const std::string kConverted = "Käse und Grüße\n";

// Each test gets its own options and folder. The options are shared by pointer with every config
// made here, so a test that changes them changes what later conversions do.
class RestoreTest : public ::testing::Test {
protected:
    RunConfig config(Deliverable deliverable = Deliverable::kProgram) {
        RunConfig c;
        c.deliverable = deliverable;
        c.options = &options;
        c.exports = &kExportStage;
        return c;
    }
    // FILE converted in place, its original kept as FILE-BAK.
    std::string converted(const std::string& folder, Deliverable deliverable = Deliverable::kProgram) {
        // Returns FILE's path with the pair in place. The checks are EXPECT because ASSERT returns
        // without a value and cannot stand in a function that returns a string.
        const std::string file = TempFolder::WriteAt(folder + "/text.txt", kOriginal);
        const RunResult result = AlyBFile(file.c_str(), config(deliverable));
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_EQ(ReadFile(file), kConverted);
        return file;
    }
    RestorePlan planFor(const std::string& file) {
        // The callback calls config() when it is run, not when the plan is made, so the options as
        // they stand at that moment count. It holds the fixture by pointer and uses the default
        // deliverable, even for a FILE converted as the add-on does.
        RestorePlan plan;
        plan.file = file;
        plan.reconverted = [this](const std::string& original, ContentDigest& digest, std::string& error) -> bool {
            return DigestOfConversion(original.c_str(), config(), digest, error);
        };
        return plan;
    }
    // A finished restore leaves one file: FILE holds the original's bytes and FILE-BAK is gone.
    void expectOriginalBack(const std::string& file) {
        EXPECT_EQ(ReadFile(file), kOriginal);
        EXPECT_FALSE(Exists(file + "-BAK"));
    }

    Options options{.pop_ind = 0, .r_modus = 0, .anz_tab = 0, .nyl_mod = 0};
    TempFolder folder;
};

TEST_F(RestoreTest, AfterTheCommandLinesAndTheAddonsConversionTheOriginalIsBack) {
    for (Deliverable deliverable : {Deliverable::kProgram, Deliverable::kAddon}) {
        // A fresh folder for each pass, so no text.txt or FILE-BAK of the pass before is met.
        TempFolder here;
        const std::string file = converted(here.path(), deliverable);
        const Restored restored = Restore(planFor(file));
        EXPECT_TRUE(restored.ok) << restored.error;
        EXPECT_EQ(restored.warning, "");
        expectOriginalBack(file);
    }
}

TEST_F(RestoreTest, AChangedFileIsLeftAsItIsUnlessForced) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
        const char* says;
    };
    const Case cases[] = {
        // In place: the record stays and no longer fits.
        {"appended to", [](const std::string& file) { std::ofstream(file, std::ios::app) << "mehr\n"; },
         "it was changed after it was converted"},
        // Saved as a new file, as most editors do: no record, and not what converting FILE-BAK gives.
        {"replaced",
         [](const std::string& file) {
             // The rename puts another file under the name, and an attribute kept on the old one
             // does not come along.
             TempFolder::WriteAt(file + ".new", kConverted + "mehr\n");
             std::filesystem::rename(file + ".new", file);
         },
         "it is not what converting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder here;
        const std::string file = converted(here.path());
        c.change(file);
        // Read after the change, so that the refusal is measured against the changed bytes and not
        // against the converted text.
        const std::string changed = ReadFile(file);
        RestorePlan plan = planFor(file);
        const Restored refused = Restore(plan);
        EXPECT_FALSE(refused.ok);
        // This flag tells a refusal over changed content from a failure such as a missing
        // FILE-BAK, where it stays false.
        EXPECT_TRUE(refused.changed);
        EXPECT_NE(refused.error.find(c.says), std::string::npos) << refused.error;
        EXPECT_NE(refused.error.find("--force"), std::string::npos) << refused.error;
        EXPECT_EQ(ReadFile(file), changed);
        EXPECT_EQ(ReadFile(file + "-BAK"), kOriginal);

        // The same plan with only force added: what was refused a moment ago now goes through, and
        // the change is lost.
        plan.force = true;
        const Restored forced = Restore(plan);
        EXPECT_TRUE(forced.ok) << forced.error;
        expectOriginalBack(file);
    }
}

TEST_F(RestoreTest, WithoutAFileBakTheErrorSaysSoAndNothingChanges) {
    const std::string file = folder.write("alone.txt", kConverted);
    EXPECT_EQ(RestoredFile(file), "");
    const Restored restored = Restore(planFor(file));
    EXPECT_FALSE(restored.ok);
    EXPECT_FALSE(restored.changed);
    EXPECT_EQ(restored.error, "there is no " + file + "-BAK to restore from");
    EXPECT_EQ(ReadFile(file), kConverted);
}

TEST_F(RestoreTest, EitherNameOfThePairStandsForTheFile) {
    const std::string file = converted(folder.path());
    EXPECT_EQ(RestoredFile(file), file);
    // Given text.txt-BAK, the answer is text.txt, so a caller may pass either name.
    EXPECT_EQ(RestoredFile(file + "-BAK"), file);
}

TEST_F(RestoreTest, WhereNoAttributeIsKeptTheOriginalIsConvertedAgainToCompare) {
    MountedFolder ramfs("ramfs", nullptr);
    if (!ramfs.mounted()) GTEST_SKIP() << "needs root to mount a ramfs";
    const std::string file = converted(ramfs.folder().path());
    char value[64];
    // Shows that no record exists here, so the outcomes below must come from converting FILE-BAK
    // again.
    ASSERT_LT(getxattr(file.c_str(), kWrittenAttribute, value, sizeof value), 0) << "a ramfs keeps no attributes";

    // Given other options than those of the conversion, the file is not what they give.
    options.pop_ind = kModeHexa;
    // FILE itself is untouched; the refusal comes from the new options alone, which make the
    // conversion of FILE-BAK differ from it.
    const Restored otherOptions = Restore(planFor(file));
    EXPECT_FALSE(otherOptions.ok);
    EXPECT_TRUE(otherOptions.changed);
    EXPECT_EQ(ReadFile(file), kConverted);

    // Back to the value FILE was converted with, so that the digests agree.
    options.pop_ind = 0;
    const Restored restored = Restore(planFor(file));
    EXPECT_TRUE(restored.ok) << restored.error;
    expectOriginalBack(file);
}

TEST_F(RestoreTest, AFileReplacedJustBeforeTheSwapIsLeftAsItIs) {
    const std::string file = converted(folder.path());
    RestorePlan plan = planFor(file);
    plan.before_step = [&](RestoreStep step) {
        // The hook is called for other steps too; only the one before the swap may replace FILE.
        if (step != RestoreStep::kSwap) return;
        TempFolder::WriteAt(file + ".new", "neu\n");
        std::filesystem::rename(file + ".new", file);
    };
    const Restored restored = Restore(plan);
    EXPECT_FALSE(restored.ok);
    // Neither text is lost: the newcomer keeps the name and the original stays in FILE-BAK.
    EXPECT_EQ(ReadFile(file), "neu\n");
    EXPECT_EQ(ReadFile(file + "-BAK"), kOriginal);
}

// A restore killed at each of its steps leaves FILE there, and the next
// restore ends the work.
TEST_F(RestoreTest, KilledAtAnyStepFileIsThereAndARestoreAfterwardsEndsTheWork) {
    for (RestoreStep killedAt : {RestoreStep::kSwap, RestoreStep::kRemoveConverted}) {
        TempFolder here;
        const std::string file = converted(here.path());
        // The restore runs in a child process, so that the kill ends it and not the test.
        const pid_t child = fork();
        if (child == 0) {
            // The record decides; a child of a threaded process converts nothing.
            RestorePlan plan = planFor(file);
            plan.reconverted = nullptr;
            plan.before_step = [killedAt](RestoreStep step) {
                // SIGKILL cannot be caught, so no destructor or handler of the child tidies up
                // before the state is looked at.
                if (step == killedAt) raise(SIGKILL);
            };
            Restore(plan);
            // Reached only if the step never came; the parent then sees a normal exit and fails at
            // WIFSIGNALED. _exit skips the destructors of objects copied from the parent.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::string now = ReadFile(file);
        // The hook runs before its step. Killed before the swap, the pair is as the conversion
        // left it; killed before the removal, the two contents have changed places, and FILE-BAK
        // holds the converted text.
        EXPECT_EQ(now, killedAt == RestoreStep::kSwap ? kConverted : kOriginal);
        EXPECT_EQ(ReadFile(file + "-BAK"), killedAt == RestoreStep::kSwap ? kOriginal : kConverted);

        const Restored again = Restore(planFor(file));
        EXPECT_TRUE(again.ok) << again.error;
        // Here FILE is already the original, so the second restore must finish the removal rather
        // than swap back, and say so in its warning.
        if (killedAt == RestoreStep::kRemoveConverted) {
            EXPECT_NE(again.warning.find("an earlier restore had stopped"), std::string::npos) << again.warning;
        }
        expectOriginalBack(file);
    }
}

}  // namespace
}  // namespace glyfto
