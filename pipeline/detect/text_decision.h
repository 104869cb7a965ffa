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

// The byte marks and the UTF-8 check in one pass, a stretch small enough to
// stay in the cache at a time, so that the text is read from memory once.
struct MarksAndCheck {
    ByteMarks marks;
    Utf8Check utf8;

    void feed(const unsigned char* bytes, std::size_t count);
    void merge(const MarksAndCheck& next) {
        marks.merge(next.marks);
        utf8.merge(next.utf8);
    }
    static std::size_t PieceStart(const unsigned char* bytes, std::size_t at) {
        return Utf8Check::PieceStart(bytes, at);
    }
    static MarksAndCheck After(const unsigned char* bytes, std::size_t start) {
        return {ByteMarks::After(bytes, start), Utf8Check::After(bytes, start)};
    }
};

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
    bool scanning() const { return scan_ != nullptr && !scan_->done(); }
    // The decision on the text scanned so far, which text holds; complete: the
    // text ends there, else a UTF-8 sequence cut off at its end may go on.
    Detection result(const unsigned char* text, int32_t pop_ind, bool complete);
    // The letters' reading of the text scanned so far, which text holds: the
    // one the decision made, if it read them, and none without bytes above 7F.
    LetterReading letters(const unsigned char* text);

private:
    void finishScan();

    // Marks and checks what lies beyond scanned_, or only marks it when
    // checked_ lags behind (the UTF-8 check catches up at the decision).
    void startScan(const unsigned char* text, std::size_t count, std::size_t pieces, int helpers);
    void take(const MarksAndCheck& scanned);

    ByteMarks marks_;
    std::size_t scanned_ = 0;
    std::unique_ptr<Pieces<MarksAndCheck>> scan_;  // of what lies beyond scanned_
    std::size_t scanning_to_ = 0;
    bool scanChecks_ = false;  // scan_ checks UTF-8 too
    Utf8Check utf8_;
    std::size_t checked_ = 0;
    LetterReading letters_;
    std::size_t lettersThrough_ = 0;  // letters_ reads text[0, lettersThrough_)
    bool lettersRead_ = false;
};

// The decision on a whole text.
Detection DetectText(const unsigned char* bytes, std::size_t count, int32_t pop_ind);

}  // namespace glyfto
