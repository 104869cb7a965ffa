#include "pipeline/detect/text_decision.h"

#include <algorithm>

namespace glyfto {

bool NeedsUtf8Check(const Detection& d) { return d.ostyle >= kCharsetTos && d.ostyle <= kCharsetAnsi; }

void ApplyUtf8Check(Detection& d, const Utf8Check& check) {
    if (!NeedsUtf8Check(d) || !check.passed()) return;
    d.ostyle = kCharsetUtf8;
    d.utf8_check_decided = true;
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
    const bool checks = NeedsUtf8Check(marks_.result(0)) && !utf8_.broken();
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
    if (!NeedsUtf8Check(d)) return d;
    utf8_.feedShared(text + checked_, scanned_ - checked_);
    checked_ = scanned_;
    ApplyUtf8Check(d, complete ? utf8_ : utf8_.cutHere());
    return d;
}

Detection DetectText(const unsigned char* bytes, std::size_t count, int32_t pop_ind) {
    TextDecision detection;
    detection.extend(bytes, count);
    return detection.result(bytes, pop_ind, true);
}

}  // namespace glyfto
