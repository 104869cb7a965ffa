// Whole conversions through real files: detection, the table of the mode,
// the output name and the bytes written.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "pipeline/run/run.h"
#include "support/temp_folder.h"

namespace glyfto::test {
namespace {

using glyfto::test::CapturedStream;
using glyfto::test::ReadFile;
using glyfto::test::TempFolder;

// Runs one conversion per test in a fresh temporary folder and compares the bytes read back from
// disk with a literal. convert() stores the options, the source path and the result in the
// fixture, so suffix(), result and the log describe a run only after convert() has returned. Most
// cases come from a table that feeds one parameterized test. Two further tests cover the free
// table, which is looked up beside the source and exists only if the test wrote it before
// converting.
class EndToEnd : public ::testing::Test {
protected:
    // Converts a file holding bytes in new-file mode; returns what was written.
    std::string convert(int32_t mode, const std::string& bytes, int32_t nyl_mod = 0) {
        options.pop_ind = mode;
        options.r_modus = 1;
        options.nyl_mod = nyl_mod;
        source = folder.write("notes.txt", bytes);
        RunConfig config;
        config.options = &options;
        config.diag = Diagnostics(log.stream());
        config.exports = &kExportStage;
        // The config holds only a pointer to this text, so the string has to outlive the AlyBFile
        // call.
        table_path = folder.file("FreeUserTable");
        config.free_table_path = table_path.c_str();
        result = AlyBFile(source.c_str(), config);
        return ReadFile(result.output);
    }
    // Relies on the output path being the source path plus an ending, as new-file naming gives. An
    // output shorter than the source, such as an empty one, makes substr throw std::out_of_range.
    std::string suffix() const { return result.output.substr(source.size()); }

    TempFolder folder;
    Options options;
    CapturedStream log;
    std::string source;
    std::string table_path;
    RunResult result;
};

struct FileCase {
    const char* name;
    int32_t mode;
    std::string in;
    const char* suffix;
    std::string out;
    // Selects what happens to NUL bytes. In the kModeUtf8 rows 1 turns "e\0!" into "e !" and 2
    // keeps the NUL; in the kModeGFX rows 0 and 1 both drop it and 2 keeps it.
    int32_t nyl_mod = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FileCase; without it a failing case is printed as raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// The literal is split because a hex escape swallows every hex digit after it, and "e" is one.
const std::string kGruesse = "Gr\xC3\xBC\xC3\x9F"
                             "e\n";
// Signs that reach other entries than their own, and one four-byte character.
const std::string kSigns = "\xC3\xBC \xC3\xA9\xC2\xA4\xE2\x84\xA2\xE2\x82\xAC\xE2\x80\x9C\xCE\x94\xF0\x9F\x98\x80\r\n";

// clang-format off
const FileCase kFileCases[] = {
    {"ToTos", kModeTos, kGruesse, "T", "Gr\x81\x9E" "e\r\n"},
    {"ToMac", kModeMac, kGruesse, "M", "Gr\x9F\xA7" "e\r"},
    {"ToPc", kModePc, kGruesse, "P", "Gr\x81\xE1" "e\r\n"},
    {"ToAnsi", kModeAnsi, kGruesse, "A", "Gr\xFC\xDF" "e\r\n"},
    {"ToHtml", kModeHtml, kGruesse, ".html", "Gr&uuml;&szlig;e\n"},
    {"To7Bit", kMode7Bit, kGruesse, "7", "Gruesse\n"},
    {"SignsToTos", kModeTos, kSigns, "T", "\x81 \xBD\x84\xBF\xAC\x9A\xEA\xF0\x9E\xED\x80\r\n"},
    {"SignsToAnsi", kModeAnsi, kSigns, "A", "\xFC \xA9\xE4(TM)\xAC\xDCOhm\xF0\xDF\xD8\x80\r\n"},
    {"SignsToHtml", kModeHtml, kSigns, ".html", "&uuml; &#169;&auml;&#153;\xAC&Uuml;Ohm\xF0&szlig;&#216;\x80\n"},
    {"Upper", kModeUpper, "Gr\xC3\xBC\xC3\x9F" "e, Stra\xC3\x9F" "e\t\r\n", "U", "GR\xC3\x9CSSE, STRASSE\t\r\n"},
    // A file in another set is imported, whatever export the mode names.
    {"UpperOnTosImports", kModeUpper, "Stra\x9E" "e\r\n", "-N", "Stra\xC3\x9F" "e\n"},
    {"FromTos", kModeUtf8, "Stra\x9E" "e \x84\r\n", "-N", "Stra\xC3\x9F" "e \xC3\xA4\n"},
    {"FromPc", kModeUtf8, "Gr\x81\xE1" "e\r\n", "-N", kGruesse},
    {"FromMac", kModeUtf8, "Gr\x9F\xA7" "e\r", "-N", kGruesse},
    {"FromAnsi", kModeUtf8, "Gr\xFC\xDF" "e\r\n", "-N", kGruesse},
    {"FromLatex", kModeLatex, "Gr\"u\"se\n", "-N", kGruesse},
    {"AddNLLeavesTheSet", kModeAddNL, "Stra\x9E" "e\r\n", "a", "Stra\x9E" "e \r \n"},
    {"GfxDropsNul", kModeGFX, std::string("\0A\xFF\r\n\xFE", 6), "G", "A\xFE\r\n\xFE"},
    {"GfxNulBlankIsDropped", kModeGFX, std::string("\0A\xFF\r\n\xFE", 6), "G", "A\xFE\r\n\xFE", 1},
    {"GfxKeepsNul", kModeGFX, std::string("\0A\xFF\r\n\xFE", 6), "G", std::string("\0A\xFE\r\n\xFE", 6), 2},
    {"TosNulBlank", kModeUtf8, std::string("Stra\x9E" "e\0!\n", 9), "-N", "Stra\xC3\x9F" "e !\n", 1},
    {"TosKeepsNul", kModeUtf8, std::string("Stra\x9E" "e\0!\n", 9), "-N", std::string("Stra\xC3\x9F" "e\0!\n", 10), 2},
};
// clang-format on

class EndToEndFile : public EndToEnd, public ::testing::WithParamInterface<FileCase> {};

TEST_P(EndToEndFile, ConvertsTheFile) {
    const FileCase& c = GetParam();
    EXPECT_EQ(convert(c.mode, c.in, c.nyl_mod), c.out) << log.text();
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(suffix(), c.suffix);
}

// The row names become test names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Modes, EndToEndFile, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Traced: A becomes a, \x84 becomes ae, \r disappears through its x00 entry, and \n, \x01 and B
// pass unchanged. The NUL in the input is dropped as nyl_mod is 0.
TEST_F(EndToEnd, FreeTableDrivesTheConversion) {
    folder.write("FreeUserTable", "x41=x61\t# capital A\nx0D=x00\nx84='ae'\n");
    EXPECT_EQ(convert(kModeFreeTable, std::string("A\x84\r\n\x01\0B", 7)), "aae\n\x01"
                                                                           "B");
    EXPECT_EQ(suffix(), "-N");
    EXPECT_NE(log.text().find("<<ERSETZEN ZEIGEN:>>"), std::string::npos) << log.text();
}

// Without the table file the run still converts: \x84 and the tab stay, while \r, \x01 and NUL are
// dropped. With a loaded table, the test above keeps \x01.
TEST_F(EndToEnd, MissingFreeTableLeavesTheDefaultTable) {
    EXPECT_EQ(convert(kModeFreeTable, std::string("A\x84\r\n\x01\0B\tC", 9)), "A\x84\nB\tC");
    EXPECT_EQ(suffix(), "-N");
    EXPECT_NE(log.text().find("'" + folder.file("FreeUserTable") + "' [Shit-n/a]"), std::string::npos) << log.text();
}

}  // namespace
}  // namespace glyfto::test
