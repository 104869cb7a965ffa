/*
 * Runs ShownName over a table of names. A name with a control byte comes back shell-quoted, those
 * bytes as letter or octal escapes in $'...' parts; one without, even with a blank, a quote or a
 * backslash, comes back unchanged.
 */
#include "core/shown_name.h"

#include <gtest/gtest.h>

#include <string>

namespace glyfto {
namespace {

struct ShownCase {
    std::string name;
    std::string shown;  // with control bytes: as coreutils 9.1 prints it (ls --quoting-style=shell-escape)
};

TEST(ShownName, QuotesControlBytesAsCoreutilsDoesAndLeavesOtherNames) {
    const ShownCase cases[] = {
        {"letter.txt", "letter.txt"},
        {"plain name \xC3\xBC.txt", "plain name \xC3\xBC.txt"},
        {"it's", "it's"},
        {"back\\slash", "back\\slash"},
        {"evil\x1B[31mRED\x1B[0m\nname.txt", "'evil'$'\\033''[31mRED'$'\\033''[0m'$'\\n''name.txt'"},
        {std::string("\x01start"), "''$'\\001''start'"},
        {"\a\b\f\r\v", "''$'\\a\\b\\f\\r\\v'"},
        {"\x1B\x1By", "''$'\\033\\033''y'"},
        {"a'b\tc", "'a'\\''b'$'\\t''c'"},
        {"q\x1F", "'q'$'\\037'"},
        {"x\n", "'x'$'\\n'"},
        {"x\x7Fy", "'x'$'\\177''y'"},
    };
    // Printing the expected text identifies the failing row without sending raw control bytes to
    // the terminal.
    for (const ShownCase& c : cases) EXPECT_EQ(ShownName(c.name), c.shown) << c.shown;
}

}  // namespace
}  // namespace glyfto
