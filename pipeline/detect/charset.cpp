/*
 * Turns set codes and line-end flags into fixed names by table lookup, and finds a set's code from
 * its name by searching the same table, so the two directions cannot disagree.
 */
#include "pipeline/detect/charset.h"

#include <iterator>

#include "pipeline/detect/detection.h"

namespace glyfto {

namespace {

struct Named {
    const char* name;
    const char* label;
};

// Indexed by Charset code, so the rows must keep the enum's order; the assertion below checks only
// their number.
constexpr Named kSets[] = {
    {"none", "no known set"},
    {"utf8", "UTF-8"},
    {"tos", "TOS"},
    {"pc", "PC"},
    {"mac", "Mac"},
    {"ansi", "ANSI"},
    {"latex", "LaTeX"},
    {"cp1252", "cp1252"},
    {"latin9", "Latin-9"},
    {"cp850", "cp850"},
    {"macroman", "Mac OS Roman"},
};
static_assert(std::size(kSets) == kCharsetLast + 1);

constexpr Named kLineEnds[] = {{"none", "no line ends"}, {"lf", "LF"}, {"cr", "CR"}, {"crlf", "CR LF"}};

// A code outside the table, such as -1 or 11, reads as "none".
const Named& setOf(int32_t ostyle) {
    return ostyle >= kCharsetNone && ostyle <= kCharsetLast ? kSets[ostyle] : kSets[0];
}

}  // namespace

const char* CharsetName(int32_t ostyle) { return setOf(ostyle).name; }
const char* CharsetLabel(int32_t ostyle) { return setOf(ostyle).label; }

bool CharsetNamed(std::string_view name, int32_t& ostyle) {
    // Starts past "none"; on failure ostyle keeps its old value.
    for (int32_t code = kCharsetUtf8; code <= kCharsetLast; ++code) {
        if (name == kSets[code].name) {
            ostyle = code;
            return true;
        }
    }
    return false;
}

const char* JudgementName(Judgement judgement) { return judgement == Judgement::kLetters ? "letters" : "scores"; }

// The mask keeps the index within the four rows: 1 | 2 = 3 gives "crlf".
const char* LineEndName(int32_t fstyle) { return kLineEnds[fstyle & 3].name; }
const char* LineEndLabel(int32_t fstyle) { return kLineEnds[fstyle & 3].label; }

}  // namespace glyfto
