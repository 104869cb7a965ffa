// The character sets and line ends a text is detected in, with the one list
// of their names.
#pragma once

#include <cstdint>
#include <string_view>

namespace glyfto {

// Character-set codes (ostyle).
enum Charset : int32_t {
    kCharsetNone = 0,
    kCharsetUtf8 = 1,
    kCharsetTos = 2,
    kCharsetPc = 3,
    kCharsetMac = 4,
    kCharsetAnsi = 5,
    kCharsetLatex = 6,
    // The exact standard sets: never detected, only given (--from).
    kCharsetCp1252 = 7,
    kCharsetLatin9 = 8,
    kCharsetCp850 = 9,
    kCharsetMacRoman = 10,
    kCharsetLast = kCharsetMacRoman,
};

// Line-end flags (fstyle): bit 1 a line feed seen, bit 2 a carriage return seen.
enum LineEnds : int32_t { kLineFeed = 1, kCarriageReturn = 2 };

// "none" "utf8" "tos" "pc" "mac" "ansi" "latex", the names --detect prints,
// and "cp1252" "latin9" "cp850" "macroman", which --from takes too.
const char* CharsetName(int32_t ostyle);
// "no known set" "UTF-8" "TOS" "PC" "Mac" "ANSI" "LaTeX" "cp1252" "Latin-9" "cp850" "Mac OS Roman":
// the names in sentences.
const char* CharsetLabel(int32_t ostyle);
// The set a name of CharsetName stands for; false for "none" and unknown names.
bool CharsetNamed(std::string_view name, int32_t& ostyle);

// "none" "lf" "cr" "crlf", and in sentences "no line ends" "LF" "CR" "CR LF".
const char* LineEndName(int32_t fstyle);
const char* LineEndLabel(int32_t fstyle);

}  // namespace glyfto
