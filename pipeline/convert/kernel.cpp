#include "pipeline/convert/kernel.h"

#include <cstring>

#include "pipeline/detect/byte_marks.h"
#include "pipeline/detect/score_table.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace glyfto::kernel {

namespace {

// Whether the block loop copies the byte without looking it up.
bool passes(const CompiledTable& t, int b) {
    const bool run = t.runLow <= t.runHigh;
    return run && ((b >= t.runLow && b <= t.runHigh) || b == t.extra[0] || b == t.extra[1]);
}

// The bytes that the loop must note for the detection although the table
// passes them: those whose mark the decision reads, and the lead of a pair
// whose second byte the table passes, so that the byte after it is marked.
Notes notesOf(const CompiledTable& t) {
    Notes notes;
    auto add = [&notes](unsigned char byte, bool lead) {
        if (notes.count == kMaxNotes) {
            notes.fit = false;
            return;
        }
        notes.byte[notes.count] = byte;
        notes.lead[notes.count] = lead;
        ++notes.count;
    };
    for (int b = 0; b < 256; ++b)
        if (passes(t, b) && scores::MattersAlone(static_cast<unsigned char>(b)))
            add(static_cast<unsigned char>(b), false);
    for (int kind = 1; kind < scores::kKinds; ++kind) {
        bool followerPasses = false;
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<unsigned char>(b);
            // A byte that matters on its own is a note itself.
            followerPasses =
                followerPasses ||
                (passes(t, b) && scores::Matters(static_cast<scores::Kind>(kind), byte) && !scores::MattersAlone(byte));
        }
        if (followerPasses) add(scores::kLeadOf[kind], true);
    }
    return notes;
}

}  // namespace

void Compile(const mt* table, bool nul_kept, CompiledTable* t, bool count_raw) {
    t->anySkip = false;
    t->countsRaw = false;
    bool identity[256];
    for (int b = 0; b < 256; ++b) {
        const char* text = table[b].text();
        std::size_t n = std::strlen(text);
        std::memset(t->text[b], 0, sizeof t->text[b]);
        unsigned char* slot = t->text[b];
        if (b == 0 && nul_kept) *slot++ = 0;
        std::memcpy(slot, text, n);
        t->length[b] = static_cast<uint8_t>(n + (slot - t->text[b]));
        t->skip[b] = table[b].getb();
        t->anySkip = t->anySkip || t->skip[b] != 0;
        const bool unchanged = t->skip[b] == 0 && t->length[b] == 1 && t->text[b][0] == b;
        t->raw[b] = count_raw && unchanged && b > 0x7F;
        t->countsRaw = t->countsRaw || t->raw[b];
        identity[b] = unchanged;
    }
    // The longest run of bytes written as themselves.
    int bestLow = 1, bestHigh = 0;
    for (int low = 0; low < 256;) {
        if (!identity[low]) {
            ++low;
            continue;
        }
        int high = low;
        while (high + 1 < 256 && identity[high + 1]) ++high;
        if (high - low > bestHigh - bestLow) {
            bestLow = low;
            bestHigh = high;
        }
        low = high + 1;
    }
    t->runLow = static_cast<unsigned char>(bestLow);
    t->runHigh = static_cast<unsigned char>(bestHigh);
    t->runHasRaw = count_raw && bestLow <= bestHigh && bestHigh > 0x7F;
    // Up to two bytes outside the run are tested one by one; a slot left
    // over repeats a byte that passes anyway, so that the test has no branch.
    int extras = 0;
    for (int b : {0x0A, 0x09, 0x0D, 0x20}) {
        bool inRun = bestLow <= bestHigh && b >= bestLow && b <= bestHigh;
        if (identity[b] && !inRun && extras < 2) t->extra[extras++] = static_cast<unsigned char>(b);
    }
    if (extras == 0) t->extra[extras++] = static_cast<unsigned char>(bestLow);
    if (extras == 1) t->extra[1] = t->extra[0];
    t->notes = notesOf(*t);
}

namespace {

// Writes the text of the byte at cursor.pos and moves past it and its skip;
// with marks, marks it and, after a quotation mark, the byte that follows.
template <bool kMarks>
inline unsigned char* step(const CompiledTable& t, const unsigned char* in, int64_t len, Cursor& cursor,
                           unsigned char* out, ByteMarks* marks) {
    unsigned char b = in[cursor.pos];
    if (kMarks) {
        marks->mark(cursor.pos > 0 ? in[cursor.pos - 1] : 0, b);
        if (scores::KindOf(b) != scores::kPlain && cursor.pos + 1 < len) marks->mark(b, in[cursor.pos + 1]);
    }
    std::memcpy(out, t.text[b], 16);
    int32_t skip = t.skip[b];
    if (__builtin_expect(skip != 0, 0)) cursor.pos += skip;
    cursor.pos += 1;
    cursor.converted += 1;
    cursor.raw += t.raw[b];
    return out + t.length[b];
}

}  // namespace

std::size_t ConvertScalar(const CompiledTable& t, const unsigned char* in, int64_t len, Cursor& cursor, int64_t budget,
                          unsigned char* out, std::size_t room, ByteMarks* marks) {
    unsigned char* const begin = out;
    unsigned char* const limit = out + (room > kOutSlack ? room - kOutSlack : 0);
    const int64_t stop = cursor.converted + budget;
    if (marks != nullptr) {
        while (cursor.pos < len && cursor.converted < stop && out < limit)
            out = step<true>(t, in, len, cursor, out, marks);
    } else {
        while (cursor.pos < len && cursor.converted < stop && out < limit)
            out = step<false>(t, in, len, cursor, out, nullptr);
    }
    return static_cast<std::size_t>(out - begin);
}

bool MarksAlong(const CompiledTable& t) { return !t.anySkip && t.notes.fit; }

#if defined(__SSE2__)

namespace {

inline __m128i load(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// The bytes of a 64-byte block that need the table, as a mask.
class BlockTest {
public:
    explicit BlockTest(const CompiledTable& t)
        : everything_(_mm_set1_epi8(t.runLow <= t.runHigh ? 0 : -1)),
          bias_(_mm_set1_epi8(static_cast<char>(0x80 - t.runLow))),
          top_(_mm_set1_epi8(static_cast<char>(static_cast<unsigned char>(0x80 + (t.runHigh - t.runLow))))),
          extra0_(_mm_set1_epi8(static_cast<char>(t.extra[0]))),
          extra1_(_mm_set1_epi8(static_cast<char>(t.extra[1]))) {}

    uint64_t special(const unsigned char* block) const {
        uint64_t mask = 0;
        for (int part = 0; part < 4; ++part) mask |= uint64_t{needsTable(load(block + 16 * part))} << (16 * part);
        return mask;
    }

    // The bytes from 80 up.
    static uint64_t high(const unsigned char* block) {
        uint64_t mask = 0;
        for (int part = 0; part < 4; ++part)
            mask |= uint64_t{static_cast<unsigned>(_mm_movemask_epi8(load(block + 16 * part)))} << (16 * part);
        return mask;
    }

private:
    // A byte passes unchanged when it lies in the run or equals one of the
    // extra bytes; the range test is one signed compare after a bias, which
    // maps the run to -128 .. top and everything else above top. Without a
    // run, every byte needs the table, whatever the extra bytes hold.
    unsigned needsTable(__m128i v) const {
        __m128i needs = _mm_cmpgt_epi8(_mm_add_epi8(v, bias_), top_);
        needs = _mm_andnot_si128(_mm_cmpeq_epi8(v, extra0_), needs);
        needs = _mm_andnot_si128(_mm_cmpeq_epi8(v, extra1_), needs);
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(needs, everything_)));
    }

    __m128i everything_, bias_, top_, extra0_, extra1_;
};

// Bits set in a block mask, counted in the register: without a popcount
// instruction in the target, the builtin is a library call.
inline int bitsIn(uint64_t mask) {
    mask -= (mask >> 1) & 0x5555555555555555ULL;
    mask = (mask & 0x3333333333333333ULL) + ((mask >> 2) & 0x3333333333333333ULL);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((mask * 0x0101010101010101ULL) >> 56);
}

// 64 bytes: a block of text mostly holds a byte to look up, and the walk's
// end is mispredicted about once a block, so a longer block pays it less often.
constexpr int64_t kBlock = 64;
// A block with at least this many bytes to look up is walked byte by byte:
// finding each of them in the mask would cost more.
constexpr int kDense = 32;

// The bytes of a 64-byte block that the table passes and the detection
// needs to see (the table's notes), and marks them. A note that marks the
// same whatever comes before it (a line end) needs no further look once
// marked: its compare then repeats another one.
class NoteTest {
public:
    NoteTest(const Notes& notes, const ByteMarks* marks) : notes_(notes) {
        for (int n = 0; n < kMaxNotes; ++n)
            value_[n] = _mm_set1_epi8(static_cast<char>(notes.byte[n < notes.count ? n : 0]));
        for (int n = 0; n < notes.count; ++n)
            if (!notes.lead[n] && marks != nullptr && marks->marked(notes.byte[n])) drop(n);
    }

    uint64_t notes(const unsigned char* block) const {
        uint64_t mask = 0;
        for (int part = 0; part < 4; ++part) {
            const __m128i v = load(block + 16 * part);
            __m128i hits = _mm_cmpeq_epi8(v, value_[0]);
            for (int n = 1; n < kMaxNotes; ++n) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, value_[n]));
            mask |= uint64_t{static_cast<unsigned>(_mm_movemask_epi8(hits))} << (16 * part);
        }
        return mask;
    }

    // Marks them; after a lead, the byte that follows too. block[-1] and
    // block[64] must be there.
    void mark(const unsigned char* block, uint64_t notes, ByteMarks& marks) {
        do {
            const unsigned k = static_cast<unsigned>(__builtin_ctzll(notes));
            const unsigned char c = block[k];
            marks.mark(block[static_cast<int>(k) - 1], c);
            for (int n = 0; n < notes_.count; ++n) {
                if (notes_.byte[n] != c) continue;
                if (notes_.lead[n]) marks.mark(c, block[k + 1]);
                else drop(n);
            }
            notes &= notes - 1;
        } while (notes != 0);
    }

private:
    // A dropped note's compare takes the value of a lead, which is never
    // dropped, or else of the note itself, whose marks then only repeat.
    void drop(int n) {
        for (int other = 0; other < notes_.count; ++other) {
            if (!notes_.lead[other]) continue;
            value_[n] = value_[other];
            return;
        }
    }

    Notes notes_;
    __m128i value_[kMaxNotes];
};

// The loop, for tables with and without skip counts, with and without the
// count of raw bytes, and with and without marks for the detection (only
// without skips), so that none costs a test where it is not needed. The
// cursor is kept in locals: stores to out could alias it.
template <bool kSkips, bool kCount, bool kMarks>
std::size_t convertBlocks(const CompiledTable& t, const unsigned char* in, int64_t len, Cursor& cursor, int64_t budget,
                          unsigned char* out, std::size_t room, ByteMarks* marks) {
    static_assert(!(kSkips && kMarks), "skipped bytes would go unmarked");
    unsigned char* const begin = out;
    unsigned char* const limit = out + (room > kOutSlack ? room - kOutSlack : 0);
    const int64_t stop = cursor.converted + budget;
    // The blocks read the byte before each; the first byte has none.
    if (kMarks && cursor.pos == 0 && len > 0 && budget > 0 && out < limit)
        out = step<true>(t, in, len, cursor, out, marks);
    int64_t pos = cursor.pos, converted = cursor.converted, raw = 0;
    const BlockTest test(t);
    const bool rawInRun = kCount && t.runHasRaw;
    NoteTest notes(t.notes, marks);

    // A block needs 128 bytes of input left: the 64-byte copies of its clean
    // stretches read that far.
    while (len - pos >= 2 * kBlock && stop - converted >= kBlock && out < limit) {
        const unsigned char* block = in + pos;
        uint64_t special = test.special(block);
        if constexpr (kMarks) {
            const uint64_t noted = notes.notes(block);
            if (noted != 0) notes.mark(block, noted, *marks);
        }
        // Counted bytes of the run pass with the stretches, so the mask counts them.
        uint64_t counted = 0;
        if (rawInRun) {
            counted = BlockTest::high(block) & ~special;
            raw += bitsIn(counted);
        }
        if (special == 0) {
            std::memcpy(out, block, kBlock);
            out += kBlock;
            pos += kBlock;
            converted += kBlock;
            continue;
        }
        if (!kSkips && bitsIn(special) >= kDense) {
            // Every byte through the table; unchanged bytes have themselves as text.
            for (int k = 0; k < kBlock; ++k) {
                // Read before the store, which could alias the table as far as the compiler knows.
                const unsigned char b = block[k];
                const unsigned length = t.length[b];
                if (kCount) raw += t.raw[b];
                if (kMarks) marks->mark(block[k - 1], b);
                std::memcpy(out, t.text[b], 16);
                out += length;
            }
            if (rawInRun) raw -= bitsIn(counted);  // counted by the table just now
            pos += kBlock;
            converted += kBlock;
            continue;
        }
        // Walk the bytes that need the table; copy the stretches between them.
        unsigned done = 0;
        bool skipped = false;
        do {
            const unsigned k = static_cast<unsigned>(__builtin_ctzll(special));
            std::memcpy(out, block + done, kBlock);
            out += k - done;
            const unsigned char b = block[k];
            const unsigned length = t.length[b];
            if (kCount) raw += t.raw[b];
            if (kMarks) marks->mark(block[static_cast<int>(k) - 1], b);
            std::memcpy(out, t.text[b], 16);
            out += length;
            if (kSkips && __builtin_expect(t.skip[b] != 0, 0)) {
                if (rawInRun) raw -= bitsIn(counted & ~((uint64_t{2} << k) - 1));  // left for the next block
                pos += k + 1 + t.skip[b];
                converted += k + 1;
                skipped = true;
                break;
            }
            done = k + 1;
            special &= special - 1;
        } while (special != 0);
        if (skipped) continue;
        std::memcpy(out, block + done, kBlock);
        out += kBlock - done;
        pos += kBlock;
        converted += kBlock;
    }
    cursor.pos = pos;
    cursor.converted = converted;
    cursor.raw += raw;
    // The last bytes, and any left by the budget or the room, one at a time.
    while (cursor.pos < len && cursor.converted < stop && out < limit)
        out = step<kMarks>(t, in, len, cursor, out, marks);
    return static_cast<std::size_t>(out - begin);
}

}  // namespace

std::size_t ConvertFast(const CompiledTable& t, const unsigned char* in, int64_t len, Cursor& cursor, int64_t budget,
                        unsigned char* out, std::size_t room, ByteMarks* marks) {
    const bool count = t.countsRaw;
    if (t.anySkip) {
        if (marks != nullptr) return ConvertScalar(t, in, len, cursor, budget, out, room, marks);
        return count ? convertBlocks<true, true, false>(t, in, len, cursor, budget, out, room, nullptr)
                     : convertBlocks<true, false, false>(t, in, len, cursor, budget, out, room, nullptr);
    }
    if (marks != nullptr) {
        return count ? convertBlocks<false, true, true>(t, in, len, cursor, budget, out, room, marks)
                     : convertBlocks<false, false, true>(t, in, len, cursor, budget, out, room, marks);
    }
    return count ? convertBlocks<false, true, false>(t, in, len, cursor, budget, out, room, nullptr)
                 : convertBlocks<false, false, false>(t, in, len, cursor, budget, out, room, nullptr);
}

#else

std::size_t ConvertFast(const CompiledTable& t, const unsigned char* in, int64_t len, Cursor& cursor, int64_t budget,
                        unsigned char* out, std::size_t room, ByteMarks* marks) {
    return ConvertScalar(t, in, len, cursor, budget, out, room, marks);
}

#endif

}  // namespace glyfto::kernel
