// Whether a text is valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pipeline/detect/scan_form.h"

namespace glyfto {

// Whether text is valid UTF-8 (RFC 3629: no overlong form, no surrogate,
// nothing above U+10FFFF, no sequence cut off at the end) that holds at least
// one multi-byte sequence. Fed in pieces like the byte marks.
class Utf8Check {
public:
    void feed(const unsigned char* bytes, std::size_t count) { feedAs(FastestScan(), bytes, count); }
    // The same in a form this processor Runs.
    void feedAs(ScanForm form, const unsigned char* bytes, std::size_t count);
    // The same as feed, with a large count checked in pieces on several cores.
    void feedShared(const unsigned char* bytes, std::size_t count);
    bool passed() const { return !broken_ && needed_ == 0 && multibyte_; }
    bool broken() const { return broken_; }
    // Whether a byte above 7F came, valid or not.
    bool sawHighBytes() const { return multibyte_ || broken_; }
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

    // For checks in pieces: a piece begins at a byte that is no continuation byte.
    static std::size_t PieceStart(const unsigned char* bytes, std::size_t at);
    static Utf8Check After(const unsigned char*, std::size_t) { return {}; }

private:
    void continueWith(unsigned char byte);

    bool broken_ = false;
    bool multibyte_ = false;
    int needed_ = 0;                          // continuation bytes still due
    unsigned char low_ = 0x80, high_ = 0xBF;  // the range of the next continuation byte
};

// The bytes of text that belong to no valid UTF-8 sequence.
int64_t CountInvalidUtf8(const unsigned char* bytes, std::size_t count);

}  // namespace glyfto
