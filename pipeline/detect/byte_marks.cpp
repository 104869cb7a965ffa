#include "pipeline/detect/byte_marks.h"

#include <algorithm>

#include "pipeline/detect/block_skip.h"
#include "pipeline/detect/pieces.h"

namespace glyfto {

namespace {

using scores::kAfterC3;
using scores::kAfterQuote;
using scores::kPlain;

struct KindTable {
    uint8_t kind[256];
    constexpr KindTable() : kind{} {
        for (int c = 0; c < 256; ++c) kind[c] = scores::KindOf(static_cast<unsigned char>(c));
    }
};
constexpr KindTable kKinds;

#if defined(__SSE2__)

// The scan 64 bytes at a time, in the registers of Wide; leaves previous at
// the kind of the last byte it scanned, and returns how far it got.
template <class Wide>
std::size_t markBlocks(scores::Marks& seen, int& previous, const unsigned char* bytes, std::size_t count) {
    // A line end that was seen once needs no further look. Checked again every 4 KiB.
    block_skip::NoteBytes notes;
    // A block whose bytes from 80 up are all known, with nothing else of
    // note, marks nothing new. In a text where that test mostly fails it is
    // left out for the next 64 KiB.
    block_skip::KnownBytes known;
    bool testKnown = false, leadSeen = false;
    int passed = 0, failed = 0, leftOut = 0;
    // Where the last 4 KiB were mostly plain blocks (as in English text or
    // code), a plain block is passed before the test: there that branch is
    // guessed right, and the test on every block would cost more.
    bool mostlyPlain = false;
    int plain = 0;
    std::size_t i = 0;
    // 64 bytes at a time: most blocks of text hold a byte of note, and a
    // longer block keeps that branch predictable.
    for (; i + 64 <= count; i += 64) {
        if ((i & 4095) == 0) {
            notes.lineFeed = scores::MarkedAfterAny(seen, 0x0A) ? scores::kQuote : 0x0A;
            notes.carriageReturn = scores::MarkedAfterAny(seen, 0x0D) ? scores::kQuote : 0x0D;
            block_skip::Learn(known, seen);
            leadSeen = scores::MarkedAfterAny(seen, scores::kC3);
            if (passed < failed) leftOut = 16;
            // Not in the first 4 KiB of a feed: in a new text nothing is
            // known there, and failing it would leave the test out. (So the
            // byte before a tested block is always there.)
            testKnown = leftOut == 0 && i > 0;
            leftOut = std::max(0, leftOut - 1);
            passed = failed = 0;
            mostlyPlain = plain >= 48;  // of the 64 blocks
            plain = 0;
        }
        const unsigned char* block = bytes + i;
        const block_skip::BlockNotes noted = Wide::Notes(block, notes);
        uint64_t interesting = noted.high | noted.other;
        plain += interesting == 0;
        if (mostlyPlain && interesting == 0) {
            previous = kPlain;
            continue;
        }
        // Else one branch for the blocks that mark nothing new, plain or
        // known: in prose the two kinds alternate, and a branch of each
        // would often be guessed wrong.
        const bool testable = testKnown && (previous == kPlain || (leadSeen && previous == kAfterC3));
        uint64_t unknown = noted.high;
        if (testable)
            unknown = leadSeen ? Wide::template UnknownHighBytes<true>(known, block)
                               : Wide::template UnknownHighBytes<false>(known, block);
        if ((noted.other | unknown) == 0) {
            passed += noted.high != 0;
            previous = kKinds.kind[block[63]];
            continue;
        }
        failed += testable && noted.other == 0;
        if (~interesting == 0) {
            // Every byte of note, as in binary data: no mask to walk.
            // The kind before each byte comes from the byte itself, not from
            // the last step, so that the steps do not wait on each other.
            seen[previous][block[0]] = 1;
            for (int k = 1; k < 64; ++k) seen[kKinds.kind[block[k - 1]]][block[k]] = 1;
            if (block[63] == scores::kQuote && i + 64 < count) seen[kAfterQuote][bytes[i + 64]] = 1;
            previous = kKinds.kind[block[63]];
            continue;
        }
        do {
            unsigned k = static_cast<unsigned>(__builtin_ctzll(interesting));
            unsigned char c = block[k];
            int before = k == 0 ? previous : kKinds.kind[block[k - 1]];
            seen[before][c] = 1;
            if (c == scores::kQuote && i + k + 1 < count) seen[kAfterQuote][bytes[i + k + 1]] = 1;
            interesting &= interesting - 1;
        } while (interesting != 0);
        previous = kKinds.kind[block[63]];
    }
    return i;
}

// The loop made for each form, with the form's reads of a block inlined into it.
__attribute__((target("ssse3"), flatten)) std::size_t markBlocksSsse3(scores::Marks& seen, int& previous,
                                                                      const unsigned char* bytes, std::size_t count) {
    return markBlocks<block_skip::Ssse3Blocks>(seen, previous, bytes, count);
}
__attribute__((target("avx2"), flatten)) std::size_t markBlocksAvx2(scores::Marks& seen, int& previous,
                                                                    const unsigned char* bytes, std::size_t count) {
    return markBlocks<block_skip::Avx2Blocks>(seen, previous, bytes, count);
}
__attribute__((target("avx512f,avx512bw"), flatten)) std::size_t markBlocksAvx512(scores::Marks& seen, int& previous,
                                                                                  const unsigned char* bytes,
                                                                                  std::size_t count) {
    return markBlocks<block_skip::Avx512Blocks>(seen, previous, bytes, count);
}

#endif

}  // namespace

void ByteMarks::feedAs([[maybe_unused]] ScanForm form, const unsigned char* bytes, std::size_t count) {
    // The scores depend only on which bytes and pairs occur, so the scan just
    // marks them. Only bytes from 80 up, line ends and the ASCII lead of a pair
    // (with the byte after it) can change a score; blocks without any are skipped.
    if (count == 0) return;
    if (previous_ != kPlain) seen_[previous_][bytes[0]] = 1;
    int previous = previous_;
    std::size_t i = 0;
#if defined(__SSE2__)
    if (form == ScanForm::kAvx512) i = markBlocksAvx512(seen_, previous, bytes, count);
    if (form == ScanForm::kAvx2) i = markBlocksAvx2(seen_, previous, bytes, count);
    if (form == ScanForm::kSsse3) i = markBlocksSsse3(seen_, previous, bytes, count);
#endif
    for (; i < count; ++i) {
        unsigned char c = bytes[i];
        seen_[previous][c] = 1;
        previous = kKinds.kind[c];
    }
    previous_ = static_cast<scores::Kind>(previous);
}

void ByteMarks::merge(const ByteMarks& next) {
    for (int row = 0; row < scores::kKinds; ++row)
        for (int c = 0; c < 256; ++c) seen_[row][c] |= next.seen_[row][c];
    previous_ = next.previous_;
}

void ByteMarks::feedShared(const unsigned char* bytes, std::size_t count) {
    const std::size_t pieces = PiecesFor(count);
    if (pieces < 2) return feed(bytes, count);
    Pieces<ByteMarks> scan(*this, bytes, count, pieces, static_cast<int>(pieces) - 1);
    *this = scan.finish();
}

}  // namespace glyfto
