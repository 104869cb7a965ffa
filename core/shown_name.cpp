/*
 * Quotes a name for a shell only if it holds a control byte, switching between '...' for plain
 * stretches and $'...' for runs of control bytes.
 */
#include "core/shown_name.h"

#include <algorithm>

namespace glyfto {

namespace {

// The escape of a control byte inside $'...', as a shell reads it back.
void appendEscape(std::string& out, unsigned char c) {
    static const char kNamed[] = "abtnvfr";  // 07 to 0D
    if (c >= 0x07 && c <= 0x0D) {
        out += '\\';
        out += kNamed[c - 0x07];
        return;
    }
    // Three octal digits in every case, so that a following digit can't join the escape: 1B gives
    // \033, 7F gives \177.
    out += '\\';
    out += static_cast<char>('0' + (c >> 6));
    out += static_cast<char>('0' + ((c >> 3) & 7));
    out += static_cast<char>('0' + (c & 7));
}

}  // namespace

std::string ShownName(std::string_view name) {
    if (std::none_of(name.begin(), name.end(), [](char c) { return IsControlByte(static_cast<unsigned char>(c)); }))
        return std::string(name);
    std::string out = "'";
    // True while out ends inside an open '...' stretch, which must be closed before $' and at the
    // end.
    bool quoted = true;
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (IsControlByte(c)) {
            if (quoted) out += '\'';
            out += "$'";
            for (; i < name.size() && IsControlByte(static_cast<unsigned char>(name[i])); ++i)
                appendEscape(out, static_cast<unsigned char>(name[i]));
            out += '\'';
            quoted = false;
            continue;
        }
        if (!quoted) out += '\'';
        quoted = true;
        if (c == '\'') out += "'\\''";
        else out += static_cast<char>(c);
        ++i;
    }
    if (quoted) out += '\'';
    return out;
}

std::string ShownInQuotes(std::string_view name) {
    std::string shown = ShownName(name);
    // Equal sizes mean nothing was quoted, since quoting adds at least the outer pair.
    if (shown.size() == name.size()) return shown;
    return shown.substr(1, shown.size() - 2);
}

}  // namespace glyfto
