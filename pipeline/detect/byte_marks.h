// The scan of a text for what its decision depends on: which bytes occur,
// each after a byte of which kind (a byte on its own, the second of a pair).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pipeline/detect/detection.h"
#include "pipeline/detect/scan_form.h"
#include "pipeline/detect/score_table.h"

namespace glyfto {

// Marks bytes fed in pieces, so that a file can be detected without holding
// it whole; feeding a whole buffer at once gives the same result.
class ByteMarks {
public:
    void feed(const unsigned char* bytes, std::size_t count) { feedAs(FastestScan(), bytes, count); }
    // The same in a form this processor Runs.
    void feedAs(ScanForm form, const unsigned char* bytes, std::size_t count);
    // The same as feed, with a large count scanned in pieces on several cores.
    void feedShared(const unsigned char* bytes, std::size_t count);
    // Starts this scan as if byte had come just before, so that a piece of a
    // buffer can be scanned on its own and merged back.
    void continueAfter(unsigned char byte) { previous_ = scores::KindOf(byte); }
    // Takes in the marks of a piece that followed the bytes fed so far.
    void merge(const ByteMarks& next);
    // For scans in pieces: any byte may begin one, after the kind of the byte before it.
    static std::size_t PieceStart(const unsigned char*, std::size_t at) { return at; }
    static ByteMarks After(const unsigned char* bytes, std::size_t start) {
        ByteMarks part;
        part.continueAfter(bytes[start - 1]);
        return part;
    }
    // The decision; LaTeX notation is reported only in mode 3.
    Detection result(int32_t pop_ind) const { return scores::Decide(seen_, pop_ind); }

    // For a loop that visits the bytes itself, in any order, instead of
    // feeding them: it marks each byte whose mark scores::Matters, giving each
    // the byte before it (none: 0).
    void mark(unsigned char before, unsigned char byte) { seen_[scores::KindOf(before)][byte] = 1; }
    bool marked(unsigned char byte) const { return scores::MarkedAfterAny(seen_, byte); }

private:
    scores::Marks seen_ = {};                 // seen_[kind of the byte before][byte]
    scores::Kind previous_ = scores::kPlain;  // of the last byte fed
};

}  // namespace glyfto
