#include "pipeline/detect/charset.h"

#include <iterator>

namespace glyfto {

namespace {

struct Named {
    const char* name;
    const char* label;
};

constexpr Named kSets[] = {
    {"none", "no known set"}, {"utf8", "UTF-8"}, {"tos", "TOS"},     {"pc", "PC"},
    {"mac", "Mac"},           {"ansi", "ANSI"},  {"latex", "LaTeX"},
};
static_assert(std::size(kSets) == kCharsetLatex + 1);

constexpr Named kLineEnds[] = {{"none", "no line ends"}, {"lf", "LF"}, {"cr", "CR"}, {"crlf", "CR LF"}};

const Named& setOf(int32_t ostyle) {
    return ostyle >= kCharsetNone && ostyle <= kCharsetLatex ? kSets[ostyle] : kSets[0];
}

}  // namespace

const char* CharsetName(int32_t ostyle) { return setOf(ostyle).name; }
const char* CharsetLabel(int32_t ostyle) { return setOf(ostyle).label; }

bool CharsetNamed(std::string_view name, int32_t& ostyle) {
    for (int32_t code = kCharsetUtf8; code <= kCharsetLatex; ++code) {
        if (name == kSets[code].name) {
            ostyle = code;
            return true;
        }
    }
    return false;
}

const char* LineEndName(int32_t fstyle) { return kLineEnds[fstyle & 3].name; }
const char* LineEndLabel(int32_t fstyle) { return kLineEnds[fstyle & 3].label; }

}  // namespace glyfto
