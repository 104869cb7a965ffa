// The decision on a text: its byte marks and, where the scores ask for it,
// the UTF-8 check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pipeline/detect/byte_marks.h"
#include "pipeline/detect/detection.h"
#include "pipeline/detect/letters.h"
#include "pipeline/detect/pieces.h"
#include "pipeline/detect/utf8_check.h"

namespace glyfto {

// Whether the scores decided an 8-bit set (codes 2 to 5).
bool NeedsUtf8Check(const Detection& detection);

// An 8-bit text is practically never valid UTF-8, since its umlauts are lone
// lead or continuation bytes; so any decision but LaTeX gives way to UTF-8
// when the whole text passed the check. A text with bytes above 7F that is
// not valid UTF-8 goes to the letters where the scores cannot tell: when
// they decided no set or UTF-8, or an 8-bit set that reads it as no text
// while another set reads it as text.
bool NeedsLetters(const Detection& detection, const Utf8Check& check);
// letters: the reading of the text, looked at only where NeedsLetters.
void CompleteDecision(Detection& detection, const Utf8Check& check, const LetterReading& letters);

// The decision on a text that may still grow, scanning only what is new each
// time.
class TextDecision {
public:
    // Scans text[0, count) beyond what was scanned before.
    void extend(const unsigned char* text, std::size_t count);
    // The same on the shared helpers while the caller goes on, with the UTF-8
    // check; text must stay until the scan has ended. Every other call waits
    // for it first.
    void extendMeanwhile(const unsigned char* text, std::size_t count);
    // Takes the marks of text[0, count) that marks, which began at the text's
    // start, gathered elsewhere, in place of scanning it.
    void takeMarks(const ByteMarks& marks, std::size_t count);
    // A scan begun by extendMeanwhile has not ended.
    bool scanning() const { return (scan_ != nullptr && !scan_->done()) || (check_ != nullptr && !check_->done()); }
    // The decision on the text scanned so far, which text holds; complete: the
    // text ends there, else a UTF-8 sequence cut off at its end may go on.
    Detection result(const unsigned char* text, int32_t pop_ind, bool complete);

private:
    void finishScan();

    ByteMarks marks_;
    std::size_t scanned_ = 0;
    std::unique_ptr<Pieces<ByteMarks>> scan_;   // of what lies beyond scanned_
    std::unique_ptr<Pieces<Utf8Check>> check_;  // of what lies beyond checked_
    std::size_t scanning_to_ = 0;
    Utf8Check utf8_;
    std::size_t checked_ = 0;
};

// The decision on a whole text.
Detection DetectText(const unsigned char* bytes, std::size_t count, int32_t pop_ind);

}  // namespace glyfto
