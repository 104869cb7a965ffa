// Character-set and line-end detection over loaded bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/diagnostics.h"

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
};

// Line-end flags (fstyle): bit 1 a line feed seen, bit 2 a carriage return seen.
enum LineEnds : int32_t { kLineFeed = 1, kCarriageReturn = 2 };

struct Scores {
    uint8_t tos = 0, utf8 = 0, pc = 0, latex = 0, ansi = 0, mac = 0;
};

struct Detection {
    int32_t ostyle = kCharsetNone;
    int32_t fstyle = 0;
    Scores scores;
};

// Scans bytes in pieces, so that a file can be detected without holding it
// whole; feeding a whole buffer at once gives the same result.
class Detector {
public:
    void feed(const unsigned char* bytes, std::size_t count);
    // Starts this scan as if byte had come just before, so that a piece of a
    // buffer can be scanned on its own and merged back.
    void continueAfter(unsigned char byte);
    void merge(const Detector& other);
    // The decision; LaTeX notation is reported only in mode 3.
    Detection result(int32_t pop_ind) const;

private:
    uint8_t seen_[3][256] = {};  // seen_[kind of the byte before][byte]
    int previous_ = 0;           // 0 plain, 1 quotation mark, 2 C3
};

Detection Detect(const unsigned char* bytes, std::size_t count, int32_t pop_ind);

// Writes the LaTeX umlaut pairs as UTF-8 in place; the length stays.
void RewriteLatex(char* bytes, std::size_t count);

// The line with the six scores and the line-end name.
void PrintDetection(const Detection& detection, const Diagnostics& diag);

// "none" "utf8" "tos" "pc" "mac" "ansi" "latex" and "none" "lf" "cr" "crlf".
const char* CharsetName(int32_t ostyle);
const char* LineEndName(int32_t fstyle);

}  // namespace glyfto
