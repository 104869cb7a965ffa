#include "pipeline/detect.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pipeline/workers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace glyfto {

namespace {

constexpr int kPlain = 0;
constexpr int kAfterQuote = 1;
constexpr int kAfterC3 = 2;

// What a byte does to the next one: only a quotation mark and C3 start pairs.
constexpr int kindOf(unsigned char c) { return c == 0x22 ? kAfterQuote : c == 0xC3 ? kAfterC3 : kPlain; }

struct KindTable {
    uint8_t kind[256];
    constexpr KindTable() : kind{} {
        for (int c = 0; c < 256; ++c) kind[c] = static_cast<uint8_t>(kindOf(static_cast<unsigned char>(c)));
    }
};
constexpr KindTable kKinds;

// Bits that one byte on its own ORs into the scores.
struct ByteScore {
    unsigned char byte;
    Scores bits;
};

constexpr ByteScore kByteScores[] = {
    {0x80, {.mac = 0x08}},
    {0x81, {.tos = 0x02, .pc = 0x02}},
    {0x82, {.tos = 0x40}},
    {0x84, {.tos = 0x01, .pc = 0x01}},
    {0x85, {.mac = 0x20}},
    {0x86, {.mac = 0x10}},
    {0x8A, {.mac = 0x01}},
    {0x8E, {.tos = 0x08, .pc = 0x08}},
    {0x92, {.ansi = 0x20}},
    {0x94, {.tos = 0x04, .pc = 0x04}},
    {0x99, {.tos = 0x20, .pc = 0x20}},
    {0x9A, {.tos = 0x10, .pc = 0x10, .mac = 0x04}},
    {0x9E, {.tos = 0x40}},
    {0x9F, {.mac = 0x02}},
    {0xA5, {.mac = 0x40}},
    {0xA7, {.mac = 0x40}},
    {0xAA, {.mac = 0x40}},
    {0xB4, {.utf8 = 0x02}},
    {0xB7, {.ansi = 0x02}},
    {0xBD, {.tos = 0x40}},
    {0xC2, {.utf8 = 0x7F}},
    {0xC4, {.ansi = 0x08}},
    {0xD2, {.mac = 0x40}},
    {0xD5, {.mac = 0x20}},
    {0xD6, {.ansi = 0x20}},
    {0xDC, {.ansi = 0x10}},
    {0xDF, {.ansi = 0x40}},
    {0xE1, {.pc = 0x40}},
    {0xE4, {.ansi = 0x01}},
    {0xE6, {.tos = 0x7F}},
    {0xED, {.tos = 0x02, .pc = 0x02}},
    {0xF6, {.ansi = 0x04}},
    {0xF8, {.pc = 0x40}},
    {0xFA, {.tos = 0x7F}},
    {0xFC, {.ansi = 0x02}},
};

// LaTeX bits of a quotation mark by the byte after it.
struct PairScore {
    unsigned char next;
    uint8_t bit;
};

constexpr PairScore kQuotePairs[] = {
    {'a', 0x01}, {'u', 0x02}, {'o', 0x04}, {'A', 0x08}, {'U', 0x10}, {'O', 0x20}, {'s', 0x40},
};

// UTF-8 bits of C3 by the byte after it.
constexpr PairScore kC3Pairs[] = {
    {0x84, 0x08}, {0x96, 0x20}, {0x9C, 0x10}, {0x9F, 0x40}, {0xA4, 0x01}, {0xB6, 0x02}, {0xBC, 0x04},
};

void orInto(Scores& to, const Scores& bits) {
    to.tos |= bits.tos;
    to.utf8 |= bits.utf8;
    to.pc |= bits.pc;
    to.latex |= bits.latex;
    to.ansi |= bits.ansi;
    to.mac |= bits.mac;
}

#if defined(__SSE2__)

// The bytes from 80 up that have been marked after a plain byte and after
// C3, as tables for a byte shuffle: a byte b is known when
// low[b & 15] & high[b >> 4] is not 0.
struct KnownBytes {
    alignas(16) uint8_t lowAfterPlain[16];
    alignas(16) uint8_t lowAfterC3[16];
    alignas(16) uint8_t high[16];
};

void learn(KnownBytes& known, const uint8_t (&seen)[3][256]) {
    for (int hi = 0; hi < 16; ++hi) known.high[hi] = hi >= 8 ? static_cast<uint8_t>(1u << (hi - 8)) : 0;
    for (int lo = 0; lo < 16; ++lo) {
        uint8_t afterPlain = 0, afterC3 = 0;
        for (int hi = 8; hi < 16; ++hi) {
            const int c = hi << 4 | lo;
            const auto bit = static_cast<uint8_t>(1u << (hi - 8));
            if (seen[kPlain][c] != 0) afterPlain |= bit;
            if (seen[kAfterC3][c] != 0) afterC3 |= bit;
        }
        known.lowAfterPlain[lo] = afterPlain;
        known.lowAfterC3[lo] = afterC3;
    }
}

// The bytes from 80 up of a 64-byte block that are not known after the byte
// before each (block[-1] must be there), as a mask. Until C3 has been seen,
// any C3 is unknown itself, and the bytes after it need no look of their own.
template <bool kC3Seen>
__attribute__((target("ssse3"))) uint64_t unknownHighBytes(const KnownBytes& known, const unsigned char* block) {
    const __m128i afterPlain = _mm_load_si128(reinterpret_cast<const __m128i*>(known.lowAfterPlain));
    const __m128i afterC3 = _mm_load_si128(reinterpret_cast<const __m128i*>(known.lowAfterC3));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(known.high));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i c3 = _mm_set1_epi8(static_cast<char>(0xC3));
    uint64_t unknown = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
        const __m128i lowNibble = _mm_and_si128(v, nibble);
        const __m128i rows = _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
        __m128i columns = _mm_shuffle_epi8(afterPlain, lowNibble);
        if (kC3Seen) {
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part - 1));
            const __m128i lead = _mm_cmpeq_epi8(before, c3);
            columns = _mm_or_si128(_mm_and_si128(lead, _mm_shuffle_epi8(afterC3, lowNibble)),
                                   _mm_andnot_si128(lead, columns));
        }
        const __m128i notKnown = _mm_cmpeq_epi8(_mm_and_si128(columns, rows), _mm_setzero_si128());
        unknown |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(notKnown, v))))
                   << (16 * part);
    }
    return unknown;
}

const bool haveByteShuffle = __builtin_cpu_supports("ssse3");

// UTF-8 checked 64 bytes at a time with byte lookups by the nibbles of each
// byte and of the one before it, after Keiser and Lemire, "Validating UTF-8
// in less than one instruction per byte" (2021). Each bit is an error that a
// pair of bytes can show; a third or fourth byte is a continuation after a
// continuation, which is an error only where no lead two or three bytes
// before asks for it.
constexpr uint8_t kTooShort = 1 << 0;  // a lead, then no continuation
constexpr uint8_t kTooLong = 1 << 1;   // ASCII, then a continuation
constexpr uint8_t kOverlong3 = 1 << 2;
constexpr uint8_t kTooLarge = 1 << 3;
constexpr uint8_t kSurrogate = 1 << 4;
constexpr uint8_t kOverlong2 = 1 << 5;
constexpr uint8_t kTooLarge1000 = 1 << 6;
constexpr uint8_t kOverlong4 = 1 << 6;
constexpr uint8_t kTwoContinuations = 1 << 7;
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoContinuations;

// By the high nibble of the byte before, its low nibble, and the high nibble of the byte.
// clang-format off
alignas(16) constexpr uint8_t kByte1High[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoContinuations, kTwoContinuations, kTwoContinuations, kTwoContinuations,
    kTooShort | kOverlong2,
    kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,
};
alignas(16) constexpr uint8_t kByte1Low[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,
    kCarry | kOverlong2,
    kCarry, kCarry,
    kCarry | kTooLarge,
    kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
    kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
};
alignas(16) constexpr uint8_t kByte2High[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge,
    kTooShort, kTooShort, kTooShort, kTooShort,
};
// clang-format on

// Checks bytes[0, count) from the start of a sequence, 64 bytes at a time.
// Returns how far it got: the end of the last whole block, or before a
// sequence that the last block leaves unfinished, for the byte-wise check to
// take on. Sets broken on an error and multibyte on a byte from 80 up.
__attribute__((target("ssse3"))) std::size_t checkUtf8Blocks(const unsigned char* bytes, std::size_t count,
                                                             bool& broken, bool& multibyte) {
    const __m128i byte1High = _mm_load_si128(reinterpret_cast<const __m128i*>(kByte1High));
    const __m128i byte1Low = _mm_load_si128(reinterpret_cast<const __m128i*>(kByte1Low));
    const __m128i byte2High = _mm_load_si128(reinterpret_cast<const __m128i*>(kByte2High));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i third = _mm_set1_epi8(static_cast<char>(0xE0 - 0x80));
    const __m128i fourth = _mm_set1_epi8(static_cast<char>(0xF0 - 0x80));
    const __m128i top = _mm_set1_epi8(static_cast<char>(0x80));
    // Above these, the last three bytes of a block begin a sequence it does not finish.
    const __m128i finished = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xEF),
                                           static_cast<char>(0xDF), static_cast<char>(0xBF));
    __m128i previous = _mm_setzero_si128(), errors = _mm_setzero_si128(), high = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        __m128i v[4];
        for (int part = 0; part < 4; ++part)
            v[part] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16 * part));
        const __m128i any = _mm_or_si128(_mm_or_si128(v[0], v[1]), _mm_or_si128(v[2], v[3]));
        if (_mm_movemask_epi8(any) == 0) {
            // ASCII: an error only when the block before left a sequence unfinished.
            errors = _mm_or_si128(errors, _mm_subs_epu8(previous, finished));
            previous = v[3];
            continue;
        }
        high = _mm_or_si128(high, any);
        for (const __m128i& input : v) {
            const __m128i before1 = _mm_alignr_epi8(input, previous, 15);
            const __m128i before2 = _mm_alignr_epi8(input, previous, 14);
            const __m128i before3 = _mm_alignr_epi8(input, previous, 13);
            const __m128i pairs = _mm_and_si128(
                _mm_and_si128(_mm_shuffle_epi8(byte1High, _mm_and_si128(_mm_srli_epi16(before1, 4), nibble)),
                              _mm_shuffle_epi8(byte1Low, _mm_and_si128(before1, nibble))),
                _mm_shuffle_epi8(byte2High, _mm_and_si128(_mm_srli_epi16(input, 4), nibble)));
            const __m128i asked =
                _mm_and_si128(_mm_or_si128(_mm_subs_epu8(before2, third), _mm_subs_epu8(before3, fourth)), top);
            errors = _mm_or_si128(errors, _mm_xor_si128(asked, pairs));
            previous = input;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(errors, _mm_setzero_si128())) != 0xFFFF) break;
    }
    if (_mm_movemask_epi8(high) != 0) multibyte = true;
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(errors, _mm_setzero_si128())) != 0xFFFF) {
        broken = true;
        return i;
    }
    // A sequence begun in the last three bytes and not finished there.
    std::size_t end = i;
    for (std::size_t back = 3; back >= 1 && end == i; --back) {
        if (i < back) continue;
        const unsigned char c = bytes[i - back];
        if ((back == 3 && c >= 0xF0) || (back == 2 && c >= 0xE0) || (back == 1 && c >= 0xC0)) end = i - back;
    }
    return end;
}

#endif

}  // namespace

void Detector::feed(const unsigned char* bytes, std::size_t count) {
    // The scores depend only on which bytes and pairs occur, so the scan just
    // marks them. Only bytes from 80 up, line ends and quotation marks (with
    // the byte after them) can change a score; blocks without any are skipped.
    if (count == 0) return;
    if (previous_ == kAfterQuote) seen_[kAfterQuote][bytes[0]] = 1;
    int previous = previous_;
    std::size_t i = 0;
#if defined(__SSE2__)
    // A line end that was seen once needs no further look: its compare then
    // repeats the one for quotation marks. Checked again every 4 KiB.
    const __m128i quote = _mm_set1_epi8(0x22);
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
    // A block whose bytes from 80 up have all been marked before, each after
    // a byte of the kind it follows now, with nothing else of note, marks
    // nothing new. In a text where that test mostly fails it is left out for
    // the next 64 KiB.
    KnownBytes known;
    bool testKnown = haveByteShuffle, c3Seen = false;
    int passed = 0, failed = 0, leftOut = 0;
    // 64 bytes at a time: most blocks of text hold a byte of note, and a
    // longer block keeps that branch predictable.
    for (; i + 64 <= count; i += 64) {
        if ((i & 4095) == 0) {
            auto seenAny = [this](unsigned char c) { return (seen_[0][c] | seen_[1][c] | seen_[2][c]) != 0; };
            lineFeed = seenAny(0x0A) ? quote : _mm_set1_epi8(0x0A);
            carriageReturn = seenAny(0x0D) ? quote : _mm_set1_epi8(0x0D);
            if (haveByteShuffle) {
                learn(known, seen_);
                c3Seen = seenAny(0xC3);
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
        if (testKnown && other == 0 && i > 0 && (previous == kPlain || (c3Seen && previous == kAfterC3))) {
            if ((c3Seen ? unknownHighBytes<true>(known, block) : unknownHighBytes<false>(known, block)) == 0) {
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
            if (block[63] == 0x22 && i + 64 < count) seen_[kAfterQuote][bytes[i + 64]] = 1;
            previous = kKinds.kind[block[63]];
            continue;
        }
        do {
            unsigned k = static_cast<unsigned>(__builtin_ctzll(interesting));
            unsigned char c = block[k];
            int before = k == 0 ? previous : kKinds.kind[block[k - 1]];
            seen_[before][c] = 1;
            if (c == 0x22 && i + k + 1 < count) seen_[kAfterQuote][bytes[i + k + 1]] = 1;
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
    previous_ = previous;
}

Detection Detector::result(int32_t pop_ind) const {
    auto seen = [this](unsigned char c) {
        return (seen_[kPlain][c] | seen_[kAfterQuote][c] | seen_[kAfterC3][c]) != 0;
    };

    Detection d;
    if (seen(0x0A)) d.fstyle |= kLineFeed;
    if (seen(0x0D)) d.fstyle |= kCarriageReturn;  // a CR LF pair also sets the line feed bit through its LF
    for (const ByteScore& s : kByteScores)
        if (seen(s.byte)) orInto(d.scores, s.bits);
    for (const PairScore& p : kQuotePairs)
        if (seen_[kAfterQuote][p.next]) d.scores.latex |= p.bit;
    for (const PairScore& p : kC3Pairs)
        if (seen_[kAfterC3][p.next]) d.scores.utf8 |= p.bit;

    // Only a strictly greater score takes over: ties go to the earlier set.
    const Scores& s = d.scores;
    unsigned best = 0;
    int32_t code = kCharsetNone;
    if (s.utf8 > 0) {
        best = s.utf8;
        code = kCharsetUtf8;
    }
    const struct {
        uint8_t score;
        int32_t code;
    } candidates[] = {{s.tos, kCharsetTos}, {s.pc, kCharsetPc}, {s.mac, kCharsetMac}, {s.ansi, kCharsetAnsi}};
    for (const auto& c : candidates) {
        if (c.score > best) {
            best = c.score;
            code = c.code;
        }
    }
    if (s.latex > best && pop_ind == 3) code = kCharsetLatex;
    d.ostyle = code;
    return d;
}

bool Detector::Scored(unsigned char byte) {
    for (const ByteScore& s : kByteScores)
        if (s.byte == byte) return true;
    for (const PairScore& p : kC3Pairs)
        if (p.next == byte) return true;
    return false;
}

void Detector::continueAfter(unsigned char byte) { previous_ = kKinds.kind[byte]; }

void Detector::merge(const Detector& other) {
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 256; ++c) seen_[row][c] |= other.seen_[row][c];
}

void Utf8Check::continueWith(unsigned char c) {
    broken_ = c < low_ || c > high_;
    --needed_;
    low_ = 0x80;
    high_ = 0xBF;
}

void Utf8Check::feed(const unsigned char* bytes, std::size_t count) {
    std::size_t i = 0;
    for (; needed_ > 0 && i < count && !broken_; ++i) continueWith(bytes[i]);  // a sequence begun before
#if defined(__SSE2__)
    // Between sequences, a long stretch goes through the block check.
    if (haveByteShuffle && !broken_ && count - i >= 64) i += checkUtf8Blocks(bytes + i, count - i, broken_, multibyte_);
#endif
    while (i < count && !broken_) {
        // ASCII goes eight bytes at a time between sequences.
        if (needed_ == 0) {
            for (uint64_t word; i + 8 <= count; i += 8) {
                std::memcpy(&word, bytes + i, 8);
                if ((word & 0x8080808080808080ULL) != 0) break;
            }
            if (i == count) break;
        }
        const unsigned char c = bytes[i++];
        if (needed_ > 0) {
            continueWith(c);
            continue;
        }
        if (c < 0x80) continue;
        multibyte_ = true;
        if (c >= 0xC2 && c <= 0xDF) {
            needed_ = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            needed_ = 2;
            if (c == 0xE0) low_ = 0xA0;   // shorter forms are overlong
            if (c == 0xED) high_ = 0x9F;  // ED A0 and up are surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            needed_ = 3;
            if (c == 0xF0) low_ = 0x90;
            if (c == 0xF4) high_ = 0x8F;  // beyond U+10FFFF otherwise
        } else {
            broken_ = true;  // a lone continuation byte, C0, C1 or F5 to FF
        }
    }
}

void Utf8Check::merge(const Utf8Check& next) {
    broken_ = broken_ || next.broken_ || needed_ != 0;  // a sequence cut off before the piece
    multibyte_ = multibyte_ || next.multibyte_;
    needed_ = next.needed_;
    low_ = next.low_;
    high_ = next.high_;
}

bool NeedsUtf8Check(const Detection& d) { return d.ostyle >= kCharsetTos && d.ostyle <= kCharsetAnsi; }

void ApplyUtf8Check(Detection& d, const Utf8Check& check) {
    if (!NeedsUtf8Check(d) || !check.passed()) return;
    d.ostyle = kCharsetUtf8;
    d.utf8_check_decided = true;
}

namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;

// A text too short for pieces starts no helpers.
std::size_t piecesFor(std::size_t count) {
    if (count / kPiece < 2) return 1;
    const std::size_t threads = static_cast<std::size_t>(Workers::Shared().helpers()) + 1;
    return std::min<std::size_t>({threads, 8, count / kPiece});
}

}  // namespace

PieceScan::PieceScan(const Detector& before, const unsigned char* bytes, std::size_t count, std::size_t pieces,
                     int helpers)
    : bytes_(bytes),
      count_(count),
      parts_([&before, pieces] {
          // The first piece takes on where before stopped.
          std::vector<Detector> parts(pieces);
          parts[0] = before;
          return parts;
      }()),
      loop_(static_cast<int64_t>(pieces), helpers, [this](int64_t p) {
          const std::size_t share = count_ / parts_.size();
          const std::size_t from = static_cast<std::size_t>(p) * share;
          const std::size_t to = static_cast<std::size_t>(p) + 1 == parts_.size() ? count_ : from + share;
          if (from > 0) parts_[static_cast<std::size_t>(p)].continueAfter(bytes_[from - 1]);
          parts_[static_cast<std::size_t>(p)].feed(bytes_ + from, to - from);
      }) {}

Detector PieceScan::finish() {
    loop_.finish();
    for (std::size_t p = 1; p < parts_.size(); ++p) parts_[0].merge(parts_[p]);
    parts_[0].previous_ = parts_.back().previous_;
    return parts_[0];
}

void Detector::feedShared(const unsigned char* bytes, std::size_t count) {
    const std::size_t pieces = piecesFor(count);
    if (pieces < 2) return feed(bytes, count);
    PieceScan scan(*this, bytes, count, pieces, static_cast<int>(pieces) - 1);
    *this = scan.finish();
}

// More than three continuation bytes in a row are broken anyway, so a
// piece's start moves by three bytes at most.
PieceCheck::PieceCheck(const Utf8Check& before, const unsigned char* bytes, std::size_t count, std::size_t pieces,
                       int helpers)
    : bytes_(bytes),
      starts_([bytes, count, pieces] {
          std::vector<std::size_t> starts(pieces + 1, count);
          starts[0] = 0;
          for (std::size_t p = 1; p < pieces; ++p) {
              std::size_t at = p * (count / pieces);
              for (int moved = 0; moved < 3 && (bytes[at] & 0xC0) == 0x80; ++moved) ++at;
              starts[p] = at;
          }
          return starts;
      }()),
      parts_([&before, pieces] {
          std::vector<Utf8Check> parts(pieces);
          parts[0] = before;
          return parts;
      }()),
      loop_(static_cast<int64_t>(pieces), helpers, [this](int64_t p) {
          const auto piece = static_cast<std::size_t>(p);
          parts_[piece].feed(bytes_ + starts_[piece], starts_[piece + 1] - starts_[piece]);
      }) {}

Utf8Check PieceCheck::finish() {
    loop_.finish();
    for (std::size_t p = 1; p < parts_.size(); ++p) parts_[0].merge(parts_[p]);
    return parts_[0];
}

void Utf8Check::feedShared(const unsigned char* bytes, std::size_t count) {
    const std::size_t pieces = piecesFor(count);
    if (pieces < 2 || broken_) return feed(bytes, count);
    PieceCheck check(*this, bytes, count, pieces, static_cast<int>(pieces) - 1);
    *this = check.finish();
}

void TextDetection::extend(const unsigned char* text, std::size_t count) {
    finishScan();
    if (count <= scanned_) return;
    detector_.feedShared(text + scanned_, count - scanned_);
    scanned_ = count;
}

void TextDetection::takeScan(const Detector& scan, std::size_t count) {
    finishScan();
    detector_ = scan;
    scanned_ = count;
}

void TextDetection::extendMeanwhile(const unsigned char* text, std::size_t count) {
    finishScan();
    if (count <= scanned_) return;
    // Pieces of 4 MiB or more, more of them than helpers, so that a helper
    // that is also needed elsewhere holds up no large share.
    auto piecesOf = [](std::size_t bytes) { return std::clamp<std::size_t>(bytes / (4 * kPiece), 1, 32); };
    const int helpers = Workers::Shared().helpers();
    const bool checks = NeedsUtf8Check(detector_.result(0)) && !utf8_.broken();
    scan_ =
        std::make_unique<PieceScan>(detector_, text + scanned_, count - scanned_, piecesOf(count - scanned_), helpers);
    if (checks)
        check_ =
            std::make_unique<PieceCheck>(utf8_, text + checked_, count - checked_, piecesOf(count - checked_), helpers);
    scanning_to_ = count;
}

void TextDetection::finishScan() {
    if (scan_ != nullptr) {
        detector_ = scan_->finish();
        scan_.reset();
        scanned_ = scanning_to_;
    }
    if (check_ != nullptr) {
        utf8_ = check_->finish();
        check_.reset();
        checked_ = scanning_to_;
    }
}

Detection TextDetection::result(const unsigned char* text, int32_t pop_ind, bool complete) {
    finishScan();
    Detection d = detector_.result(pop_ind);
    if (!NeedsUtf8Check(d)) return d;
    utf8_.feedShared(text + checked_, scanned_ - checked_);
    checked_ = scanned_;
    ApplyUtf8Check(d, complete ? utf8_ : utf8_.cutHere());
    return d;
}

Detection Detect(const unsigned char* bytes, std::size_t count, int32_t pop_ind) {
    TextDetection detection;
    detection.extend(bytes, count);
    return detection.result(bytes, pop_ind, true);
}

std::size_t RewriteLatex(char* bytes, std::size_t count) {
    struct Rewrite {
        unsigned char next, first, second;
    };
    // clang-format off
    static constexpr Rewrite kRewrites[] = {
        {'a', 0xC3, 0xA4}, {'o', 0xC3, 0xB6}, {'u', 0xC3, 0xBC}, {'A', 0xC3, 0x84},
        {'O', 0xC3, 0x96}, {'U', 0xC3, 0x9C}, {'s', 0xC3, 0x9F}, {0xB7, 0xC2, 0xB0},
    };
    // clang-format on
    auto escaped = [bytes](std::size_t at) {
        std::size_t backslashes = 0;
        while (backslashes < at && bytes[at - 1 - backslashes] == '\\') ++backslashes;
        return backslashes % 2 == 1;
    };
    std::size_t rewritten = 0;
    std::size_t i = 0;
    while (i < count) {
        if (bytes[i] != '"') {
            ++i;
            continue;
        }
        unsigned char next = i + 1 < count ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        const Rewrite* hit = nullptr;
        for (const Rewrite& r : kRewrites)
            if (r.next == next) hit = &r;
        // The byte after an unmatched or escaped quotation mark is not examined.
        if (hit == nullptr || escaped(i)) {
            i += 2;
            continue;
        }
        bytes[i] = static_cast<char>(hit->first);
        bytes[i + 1] = static_cast<char>(hit->second);
        ++rewritten;
        ++i;
    }
    return rewritten;
}

void PrintDetection(const Detection& d, const Diagnostics& diag) {
    static const char* const kFst[] = {"--", "Be", "Mac", "Dos"};
    const Scores& s = d.scores;
    diag.print("\n tos:'%u' be:'%u' pc:'%u' latex:'%u' ansi:'%u' mac.'%u' - fsys:%s", s.tos, s.utf8, s.pc, s.latex,
               s.ansi, s.mac, kFst[d.fstyle & 3]);
    if (d.utf8_check_decided) diag.print(" - valid UTF-8");
}

const char* CharsetName(int32_t ostyle) {
    static const char* const kNames[] = {"none", "utf8", "tos", "pc", "mac", "ansi", "latex"};
    return ostyle >= 0 && ostyle <= kCharsetLatex ? kNames[ostyle] : "none";
}

const char* LineEndName(int32_t fstyle) {
    static const char* const kNames[] = {"none", "lf", "cr", "crlf"};
    return kNames[fstyle & 3];
}

}  // namespace glyfto
