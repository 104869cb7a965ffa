// LaTeX umlaut notation to UTF-8: the quotation-mark pairs are rewritten in
// the loaded text first, and the table finishes the job.
#include "presets/latex.h"

#include "core/mt.h"
#include "presets/utf8_text.h"

namespace glyfto {

void mt::SetLatex() {
    // A lone B7 means the degree sign, as a quotation mark before it does.
    setChar(at(0xB7), 0x00B0);
    at(0xFF).ud(0);
}

std::size_t RewriteLatex(char* bytes, std::size_t count) {
    struct Rewrite {
        unsigned char next, first, second;
    };
    // clang-format off
    static constexpr Rewrite kRewrites[] = {
        {'a', 0xC3, 0xA4}, {'o', 0xC3, 0xB6}, {'u', 0xC3, 0xBC}, {'A', 0xC3, 0x84},
        {'O', 0xC3, 0x96}, {'U', 0xC3, 0x9C}, {'s', 0xC3, 0x9F}, {0xB7, 0xC2, 0xB0},
    };
    // clang-format on
    auto escaped = [bytes](std::size_t at) {
        std::size_t backslashes = 0;
        while (backslashes < at && bytes[at - 1 - backslashes] == '\\') ++backslashes;
        return backslashes % 2 == 1;
    };
    // BibTeX's field values in quotation marks, publisher = "Addison-Wesley":
    // the mark after a field's name, = and blanks opens one, and inside it
    // the first mark that makes no pair closes it. Neither is rewritten. A
    // field's name begins an entry's field list or follows a comma.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    auto namePart = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    };
    auto opensValue = [&](std::size_t at) {
        while (at > 0 && blank(bytes[at - 1])) --at;
        if (at == 0 || bytes[at - 1] != '=') return false;
        --at;
        while (at > 0 && blank(bytes[at - 1])) --at;
        const std::size_t nameEnd = at;
        while (at > 0 && namePart(bytes[at - 1])) --at;
        if (at == nameEnd) return false;
        while (at > 0 && blank(bytes[at - 1])) --at;
        return at > 0 && (bytes[at - 1] == ',' || bytes[at - 1] == '{');
    };
    bool inValue = false;
    std::size_t rewritten = 0;
    std::size_t i = 0;
    while (i < count) {
        if (bytes[i] != '"') {
            ++i;
            continue;
        }
        unsigned char next = i + 1 < count ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        const Rewrite* hit = nullptr;
        for (const Rewrite& r : kRewrites)
            if (r.next == next) hit = &r;
        if (!escaped(i) && ((!inValue && opensValue(i)) || (inValue && hit == nullptr))) {
            inValue = !inValue;
            ++i;
            continue;
        }
        // The byte after an unmatched or escaped quotation mark is not examined.
        if (hit == nullptr || escaped(i)) {
            i += 2;
            continue;
        }
        bytes[i] = static_cast<char>(hit->first);
        bytes[i + 1] = static_cast<char>(hit->second);
        ++rewritten;
        ++i;
    }
    return rewritten;
}

}  // namespace glyfto
