#include "pipeline/detect/text_decision.h"

#include <algorithm>

namespace glyfto {

bool NeedsUtf8Check(const Detection& d) { return d.ostyle >= kCharsetTos && d.ostyle <= kCharsetAnsi; }

bool NeedsLetters(const Detection& d, const Utf8Check& check) {
    return d.ostyle >= kCharsetNone && d.ostyle <= kCharsetAnsi && !check.passed() && check.sawHighBytes();
}

void CompleteDecision(Detection& d, const Utf8Check& check, const LetterReading& letters) {
    if (d.ostyle == kCharsetLatex) return;
    if (check.passed()) {
        d.utf8_check_decided = d.ostyle != kCharsetUtf8;
        d.ostyle = kCharsetUtf8;
        return;
    }
    if (!NeedsLetters(d, check)) return;
    // Over a set the scores chose, UTF-8 or 8-bit, only a set that reads
    // words; and a text that the set of the scores reads as text, with
    // nothing in it that looks misread, keeps it.
    const int best = MostPlausible(letters, d.ostyle != kCharsetNone);
    bool scoresTell = false;
    if (d.ostyle >= kCharsetTos && best >= 0) {
        const int chosen = d.ostyle - kCharsetTos;
        const bool text = letters.plausibility[chosen] >= 0 && letters.misread[chosen] == 0;
        scoresTell = text || letters.plausibility[best] <= letters.plausibility[chosen] ||
                     letters.misread[best] >= letters.misread[chosen];
    }
    if (best >= 0 && !scoresTell) {
        d.ostyle = kCharsetTos + best;
        d.judgement = Judgement::kLetters;
    }
    if (d.ostyle >= kCharsetTos) d.misread = letters.misread[d.ostyle - kCharsetTos];
}

void TextDecision::extend(const unsigned char* text, std::size_t count) {
    finishScan();
    if (count <= scanned_) return;
    marks_.feedShared(text + scanned_, count - scanned_);
    scanned_ = count;
}

void TextDecision::takeMarks(const ByteMarks& marks, std::size_t count) {
    finishScan();
    marks_ = marks;
    scanned_ = count;
}

void TextDecision::extendMeanwhile(const unsigned char* text, std::size_t count) {
    finishScan();
    if (count <= scanned_) return;
    // Pieces of 4 MiB or more, more of them than helpers, so that a helper
    // that is also needed elsewhere holds up no large share.
    auto piecesOf = [](std::size_t bytes) { return std::clamp<std::size_t>(bytes / (std::size_t{4} << 20), 1, 32); };
    const int helpers = Workers::Shared().helpers();
    const bool checks = !utf8_.broken();
    scan_ = std::make_unique<Pieces<ByteMarks>>(marks_, text + scanned_, count - scanned_, piecesOf(count - scanned_),
                                                helpers);
    if (checks)
        check_ = std::make_unique<Pieces<Utf8Check>>(utf8_, text + checked_, count - checked_,
                                                     piecesOf(count - checked_), helpers);
    scanning_to_ = count;
}

void TextDecision::finishScan() {
    if (scan_ != nullptr) {
        marks_ = scan_->finish();
        scan_.reset();
        scanned_ = scanning_to_;
    }
    if (check_ != nullptr) {
        utf8_ = check_->finish();
        check_.reset();
        checked_ = scanning_to_;
    }
}

Detection TextDecision::result(const unsigned char* text, int32_t pop_ind, bool complete) {
    finishScan();
    Detection d = marks_.result(pop_ind);
    if (d.ostyle == kCharsetLatex) return d;
    utf8_.feedShared(text + checked_, scanned_ - checked_);
    checked_ = scanned_;
    const Utf8Check check = complete ? utf8_ : utf8_.cutHere();
    CompleteDecision(d, check, NeedsLetters(d, check) ? ReadLetters(text, scanned_) : LetterReading{});
    if (d.ostyle == kCharsetUtf8 && !check.passed()) d.invalid_utf8 = CountInvalidUtf8(text, scanned_);
    return d;
}

Detection DetectText(const unsigned char* bytes, std::size_t count, int32_t pop_ind) {
    TextDecision detection;
    detection.extend(bytes, count);
    return detection.result(bytes, pop_ind, true);
}

}  // namespace glyfto
