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

}  // namespace

void ByteMarks::feed(const unsigned char* bytes, std::size_t count) {
    // The scores depend only on which bytes and pairs occur, so the scan just
    // marks them. Only bytes from 80 up, line ends and the ASCII lead of a pair
    // (with the byte after it) can change a score; blocks without any are skipped.
    if (count == 0) return;
    if (previous_ != kPlain) seen_[previous_][bytes[0]] = 1;
    int previous = previous_;
    std::size_t i = 0;
#if defined(__SSE2__)
    // A line end that was seen once needs no further look: its compare then
    // repeats the one for the quotation mark. Checked again every 4 KiB.
    const __m128i quote = _mm_set1_epi8(static_cast<char>(scores::kQuote));
    __m128i lineFeed = quote, carriageReturn = quote;
    // The bytes of one 16-byte piece from 80 up, and the other bytes of it
    // that may change a score.
    auto highs = [](const unsigned char* at) {
        return static_cast<uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)))));
    };
    auto others = [&](const unsigned char* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(v, lineFeed), _mm_cmpeq_epi8(v, carriageReturn));
        return static_cast<uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(ends, _mm_cmpeq_epi8(v, quote)))));
    };
    // A block whose bytes from 80 up are all known, with nothing else of
    // note, marks nothing new. In a text where that test mostly fails it is
    // left out for the next 64 KiB.
    const bool canSkip = block_skip::Available();
    block_skip::KnownBytes known;
    bool testKnown = canSkip, leadSeen = false;
    int passed = 0, failed = 0, leftOut = 0;
    // 64 bytes at a time: most blocks of text hold a byte of note, and a
    // longer block keeps that branch predictable.
    for (; i + 64 <= count; i += 64) {
        if ((i & 4095) == 0) {
            lineFeed = marked(0x0A) ? quote : _mm_set1_epi8(0x0A);
            carriageReturn = marked(0x0D) ? quote : _mm_set1_epi8(0x0D);
            if (canSkip) {
                block_skip::Learn(known, seen_);
                leadSeen = marked(scores::kC3);
                if (passed < failed) leftOut = 16;
                // Not in the first 4 KiB of a feed: in a new text nothing is
                // known there, and failing it would leave the test out.
                testKnown = leftOut == 0 && i > 0;
                leftOut = std::max(0, leftOut - 1);
                passed = failed = 0;
            }
        }
        const unsigned char* block = bytes + i;
        const uint64_t high =
            highs(block) | highs(block + 16) << 16 | highs(block + 32) << 32 | highs(block + 48) << 48;
        const uint64_t other =
            others(block) | others(block + 16) << 16 | others(block + 32) << 32 | others(block + 48) << 48;
        uint64_t interesting = high | other;
        if (interesting == 0) {
            previous = kPlain;
            continue;
        }
        if (testKnown && other == 0 && i > 0 && (previous == kPlain || (leadSeen && previous == kAfterC3))) {
            const uint64_t unknown = leadSeen ? block_skip::UnknownHighBytes<true>(known, block)
                                              : block_skip::UnknownHighBytes<false>(known, block);
            if (unknown == 0) {
                ++passed;
                previous = kKinds.kind[block[63]];
                continue;
            }
            ++failed;
        }
        if (~interesting == 0) {
            // Every byte of note, as in binary data: no mask to walk.
            // The kind before each byte comes from the byte itself, not from
            // the last step, so that the steps do not wait on each other.
            seen_[previous][block[0]] = 1;
            for (int k = 1; k < 64; ++k) seen_[kKinds.kind[block[k - 1]]][block[k]] = 1;
            if (block[63] == scores::kQuote && i + 64 < count) seen_[kAfterQuote][bytes[i + 64]] = 1;
            previous = kKinds.kind[block[63]];
            continue;
        }
        do {
            unsigned k = static_cast<unsigned>(__builtin_ctzll(interesting));
            unsigned char c = block[k];
            int before = k == 0 ? previous : kKinds.kind[block[k - 1]];
            seen_[before][c] = 1;
            if (c == scores::kQuote && i + k + 1 < count) seen_[kAfterQuote][bytes[i + k + 1]] = 1;
            interesting &= interesting - 1;
        } while (interesting != 0);
        previous = kKinds.kind[block[63]];
    }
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
