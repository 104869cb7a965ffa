// Character-set and line-end detection over loaded bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/diagnostics.h"
#include "pipeline/workers.h"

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
    bool utf8_check_decided = false;  // the scores said an 8-bit set, the text is valid UTF-8
    int64_t latex_pairs = 0;          // pairs the LaTeX rewriting turned into UTF-8
};

// Scans bytes in pieces, so that a file can be detected without holding it
// whole; feeding a whole buffer at once gives the same result.
class Detector {
public:
    void feed(const unsigned char* bytes, std::size_t count);
    // The same as feed, with a large count scanned in pieces on several cores.
    void feedShared(const unsigned char* bytes, std::size_t count);
    // Starts this scan as if byte had come just before, so that a piece of a
    // buffer can be scanned on its own and merged back.
    void continueAfter(unsigned char byte);
    void merge(const Detector& other);
    // The decision; LaTeX notation is reported only in mode 3.
    Detection result(int32_t pop_ind) const;

    // For a loop that visits the bytes itself, in any order, instead of
    // feeding them: it marks each byte that Scored() names, each line end
    // until one of its kind is marked, and each quotation mark with the byte
    // after it, giving each the byte before it (none: 0).
    void mark(unsigned char before, unsigned char byte) {
        seen_[(before == 0x22 ? 1 : 0) + (before == 0xC3 ? 2 : 0)][byte] = 1;
    }
    bool marked(unsigned char byte) const { return (seen_[0][byte] | seen_[1][byte] | seen_[2][byte]) != 0; }
    // The bytes from 80 up that the decision looks at, whatever came before.
    static bool Scored(unsigned char byte);

private:
    friend class PieceScan;
    uint8_t seen_[3][256] = {};  // seen_[kind of the byte before][byte]
    int previous_ = 0;           // 0 plain, 1 quotation mark, 2 C3
};

// Bytes scanned in pieces on the shared helpers, each piece by a Detector of
// its own; the marks of the pieces simply add up.
class PieceScan {
public:
    // Scans bytes[0, count), which must stay until finish(), as if after
    // what before has scanned, on at most helpers helpers.
    PieceScan(const Detector& before, const unsigned char* bytes, std::size_t count, std::size_t pieces, int helpers);
    PieceScan(const PieceScan&) = delete;
    PieceScan& operator=(const PieceScan&) = delete;

    bool done() const { return loop_.done(); }
    // Takes part in the pieces not begun, waits for the others, and gives
    // the marks of before and of every piece.
    Detector finish();

private:
    const unsigned char* bytes_;
    std::size_t count_;
    std::vector<Detector> parts_;
    SharedLoop loop_;
};

// Whether text is valid UTF-8 (RFC 3629: no overlong form, no surrogate,
// nothing above U+10FFFF, no sequence cut off at the end) that holds at least
// one multi-byte sequence. Fed in pieces like the Detector.
class Utf8Check {
public:
    void feed(const unsigned char* bytes, std::size_t count);
    // The same as feed, with a large count checked in pieces on several cores.
    void feedShared(const unsigned char* bytes, std::size_t count);
    bool passed() const { return !broken_ && needed_ == 0 && multibyte_; }
    bool broken() const { return broken_; }
    // The check of a text that ends here, where a sequence cut off at the end
    // may go on: for a decision on the text so far.
    Utf8Check cutHere() const {
        Utf8Check cut = *this;
        cut.needed_ = 0;
        return cut;
    }
    // Takes in the result of the piece that follows the text fed so far,
    // checked on its own from a byte that is no continuation byte.
    void merge(const Utf8Check& next);

private:
    void continueWith(unsigned char byte);

    bool broken_ = false;
    bool multibyte_ = false;
    int needed_ = 0;                          // continuation bytes still due
    unsigned char low_ = 0x80, high_ = 0xBF;  // the range of the next continuation byte
};

// The UTF-8 check of bytes in pieces on the shared helpers; each piece after
// the first begins at a byte that is no continuation byte.
class PieceCheck {
public:
    // Checks bytes[0, count), which must stay until finish(), as if after
    // what before has checked, on at most helpers helpers.
    PieceCheck(const Utf8Check& before, const unsigned char* bytes, std::size_t count, std::size_t pieces, int helpers);
    PieceCheck(const PieceCheck&) = delete;
    PieceCheck& operator=(const PieceCheck&) = delete;

    bool done() const { return loop_.done(); }
    // Takes part in the pieces not begun, waits for the others, and gives
    // the check of before and of every piece.
    Utf8Check finish();

private:
    const unsigned char* bytes_;
    std::vector<std::size_t> starts_;  // of each piece, and the end
    std::vector<Utf8Check> parts_;
    SharedLoop loop_;
};

// An 8-bit text is practically never valid UTF-8, since its umlauts are lone
// lead or continuation bytes; so a decision for an 8-bit set (codes 2 to 5)
// gives way to UTF-8 when the whole text passed the check.
bool NeedsUtf8Check(const Detection& detection);
void ApplyUtf8Check(Detection& detection, const Utf8Check& check);

// The decision on a text that may still grow, scanning only what is new each
// time. The UTF-8 check is brought up to date only when the scores ask for it.
class TextDetection {
public:
    // Scans text[0, count) beyond what was scanned before.
    void extend(const unsigned char* text, std::size_t count);
    // The same on the shared helpers while the caller goes on, with the UTF-8
    // check when the scores so far ask for it; text must stay until the scan
    // has ended. Every other call waits for it first.
    void extendMeanwhile(const unsigned char* text, std::size_t count);
    // Takes the marks of text[0, count) that scan, which began at the text's
    // start, gathered elsewhere, in place of scanning it.
    void takeScan(const Detector& scan, std::size_t count);
    // A scan begun by extendMeanwhile has not ended.
    bool scanning() const { return (scan_ != nullptr && !scan_->done()) || (check_ != nullptr && !check_->done()); }
    // The decision on the text scanned so far, which text holds; complete: the
    // text ends there, else a UTF-8 sequence cut off at its end may go on.
    Detection result(const unsigned char* text, int32_t pop_ind, bool complete);

private:
    void finishScan();

    Detector detector_;
    std::size_t scanned_ = 0;
    std::unique_ptr<PieceScan> scan_;    // of what lies beyond scanned_
    std::unique_ptr<PieceCheck> check_;  // of what lies beyond checked_
    std::size_t scanning_to_ = 0;
    Utf8Check utf8_;
    std::size_t checked_ = 0;
};

// The decision of the Detector, with the UTF-8 check where it applies.
Detection Detect(const unsigned char* bytes, std::size_t count, int32_t pop_ind);

// Writes the LaTeX umlaut pairs as UTF-8 in place; the length stays. A
// quotation mark after an odd number of backslashes is TeX's accent command
// (\"a) and stays as it is. Returns the number of pairs written.
std::size_t RewriteLatex(char* bytes, std::size_t count);

// The line with the six scores and the line-end name.
void PrintDetection(const Detection& detection, const Diagnostics& diag);

// "none" "utf8" "tos" "pc" "mac" "ansi" "latex" and "none" "lf" "cr" "crlf".
const char* CharsetName(int32_t ostyle);
const char* LineEndName(int32_t fstyle);

}  // namespace glyfto
