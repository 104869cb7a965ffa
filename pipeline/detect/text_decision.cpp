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
    // words, or frames and formulas where the set of the scores reads no
    // German letters; and a text that the set of the scores reads as text,
    // with nothing in it that looks misread, keeps it, unless another reads
    // frames or formulas in it.
    const int scored = d.ostyle >= kCharsetTos ? d.ostyle - kCharsetTos : -1;
    const bool german = scored >= 0 && letters.germanInWords[scored] > 0;
    // UTF-8 of the scores where no byte pair is UTF-8 is as good as no set.
    const bool noSet = d.ostyle == kCharsetNone || (d.ostyle == kCharsetUtf8 && letters.utf8Pairs == 0);
    const int best = MostPlausible(letters, !noSet, !german);
    bool scoresTell = false;
    if (scored >= 0 && best >= 0) {
        // What looks misread, also where the preset leaves a byte as it is.
        const auto unread = [&letters](int set) { return letters.misread[set] + letters.misreadLeft[set]; };
        const bool figures = !german && letters.figures[best] > 0 && letters.misread[best] <= letters.misread[scored];
        scoresTell = letters.plausibility[best] <= letters.plausibility[scored] ||
                     (!figures && unread(best) >= unread(scored));
    }
    if (best >= 0 && !scoresTell) {
        d.ostyle = kCharsetTos + best;
        d.judgement = Judgement::kLetters;
    }
    // TOS shares cp437's letters. Where the two read every byte alike and no
    // German word speaks for an Atari, the text is the far more common PC's.
    if (d.ostyle == kCharsetTos && letters.readApart[kLettersTos][kLettersPc] == 0 &&
        letters.germanInWords[kLettersTos] == 0 && letters.inWords[kLettersPc] > 0) {
        d.ostyle = kCharsetPc;
        d.judgement = Judgement::kLetters;
    }
    if (d.ostyle < kCharsetTos) return;
    d.misread = LooksMisread(letters, d.ostyle - kCharsetTos);
}

void MarksAndCheck::feed(const unsigned char* bytes, std::size_t count) {
    constexpr std::size_t kStretch = std::size_t{1} << 20;
    for (std::size_t at = 0; at < count; at += kStretch) {
        const std::size_t length = std::min(kStretch, count - at);
        marks.feed(bytes + at, length);
        if (!utf8.broken()) utf8.feed(bytes + at, length);
    }
}

void TextDecision::startScan(const unsigned char* text, std::size_t count, std::size_t pieces, int helpers) {
    scanChecks_ = checked_ == scanned_ && !utf8_.broken();
    const MarksAndCheck before{marks_, scanChecks_ ? utf8_ : Utf8Check::After(text, scanned_)};
    scanning_to_ = count;
    if (pieces < 2) {
        MarksAndCheck whole = before;
        whole.feed(text + scanned_, count - scanned_);
        take(whole);
        return;
    }
    scan_ = std::make_unique<Pieces<MarksAndCheck>>(before, text + scanned_, count - scanned_, pieces, helpers);
}

void TextDecision::take(const MarksAndCheck& scanned) {
    marks_ = scanned.marks;
    if (scanChecks_) {
        utf8_ = scanned.utf8;
        checked_ = scanning_to_;
    }
    scanned_ = scanning_to_;
}

void TextDecision::extend(const unsigned char* text, std::size_t count) {
    finishScan();
    if (count <= scanned_) return;
    const std::size_t pieces = PiecesFor(count - scanned_);
    startScan(text, count, pieces, static_cast<int>(pieces) - 1);
    finishScan();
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
    const std::size_t pieces = std::clamp<std::size_t>((count - scanned_) / (std::size_t{4} << 20), 1, 32);
    startScan(text, count, pieces, Workers::Shared().helpers());
}

void TextDecision::finishScan() {
    if (scan_ == nullptr) return;
    const MarksAndCheck scanned = scan_->finish();
    scan_.reset();
    take(scanned);
}

Detection TextDecision::result(const unsigned char* text, int32_t pop_ind, bool complete) {
    finishScan();
    Detection d = marks_.result(pop_ind);
    if (d.ostyle == kCharsetLatex) return d;
    utf8_.feedShared(text + checked_, scanned_ - checked_);
    checked_ = scanned_;
    const Utf8Check check = complete ? utf8_ : utf8_.cutHere();
    const LetterReading reading = NeedsLetters(d, check) ? letters(text) : LetterReading{};
    CompleteDecision(d, check, reading);
    // Counted where the letters read: in a long text a count of its start.
    if (d.ostyle == kCharsetUtf8 && !check.passed())
        d.invalid_utf8 = CountInvalidUtf8(text, static_cast<std::size_t>(reading.through));
    return d;
}

LetterReading TextDecision::letters(const unsigned char* text) {
    if (lettersRead_ && lettersThrough_ == scanned_) return letters_;
    finishScan();
    utf8_.feedShared(text + checked_, scanned_ - checked_);
    checked_ = scanned_;
    letters_ = utf8_.sawHighBytes() ? ReadLetters(text, scanned_) : LetterReading{};
    lettersThrough_ = scanned_;
    lettersRead_ = true;
    return letters_;
}

Detection DetectText(const unsigned char* bytes, std::size_t count, int32_t pop_ind) {
    TextDecision detection;
    detection.extend(bytes, count);
    return detection.result(bytes, pop_ind, true);
}

}  // namespace glyfto
