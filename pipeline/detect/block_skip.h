// The test that lets the scan pass over a 64-byte block of text whose bytes
// from 80 up have all been marked before, each after a byte of the kind it
// follows now: such a block marks nothing new. Inline, for the scan's loop.
#pragma once

#include <cstdint>

#include "pipeline/detect/score_table.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>

namespace glyfto::block_skip {

// Whether this processor has the byte shuffle the test needs.
inline bool Available() {
    static const bool available = __builtin_cpu_supports("ssse3");
    return available;
}

// The bytes from 80 up that have been marked after a plain byte and after
// the high lead of a pair (C3), as tables for a byte shuffle: a byte b is
// known when low[b & 15] & high[b >> 4] is not 0.
struct KnownBytes {
    alignas(16) uint8_t lowAfterPlain[16];
    alignas(16) uint8_t lowAfterLead[16];
    alignas(16) uint8_t high[16];
};

inline void Learn(KnownBytes& known, const scores::Marks& seen) {
    for (int hi = 0; hi < 16; ++hi) known.high[hi] = hi >= 8 ? static_cast<uint8_t>(1u << (hi - 8)) : 0;
    for (int lo = 0; lo < 16; ++lo) {
        uint8_t afterPlain = 0, afterLead = 0;
        for (int hi = 8; hi < 16; ++hi) {
            const int c = hi << 4 | lo;
            const auto bit = static_cast<uint8_t>(1u << (hi - 8));
            if (seen[scores::kPlain][c] != 0) afterPlain |= bit;
            if (seen[scores::kAfterC3][c] != 0) afterLead |= bit;
        }
        known.lowAfterPlain[lo] = afterPlain;
        known.lowAfterLead[lo] = afterLead;
    }
}

// The bytes from 80 up of a 64-byte block that are not known after the byte
// before each (block[-1] must be there), as a mask. Until the lead has been
// seen, any lead is unknown itself, and the bytes after it need no look of
// their own.
template <bool kLeadSeen>
__attribute__((target("ssse3"))) inline uint64_t UnknownHighBytes(const KnownBytes& known, const unsigned char* block) {
    const __m128i afterPlain = _mm_load_si128(reinterpret_cast<const __m128i*>(known.lowAfterPlain));
    const __m128i afterLead = _mm_load_si128(reinterpret_cast<const __m128i*>(known.lowAfterLead));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(known.high));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i lead = _mm_set1_epi8(static_cast<char>(scores::kC3));
    uint64_t unknown = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
        const __m128i lowNibble = _mm_and_si128(v, nibble);
        const __m128i rows = _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
        __m128i columns = _mm_shuffle_epi8(afterPlain, lowNibble);
        if (kLeadSeen) {
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part - 1));
            const __m128i afterIt = _mm_cmpeq_epi8(before, lead);
            columns = _mm_or_si128(_mm_and_si128(afterIt, _mm_shuffle_epi8(afterLead, lowNibble)),
                                   _mm_andnot_si128(afterIt, columns));
        }
        const __m128i notKnown = _mm_cmpeq_epi8(_mm_and_si128(columns, rows), _mm_setzero_si128());
        unknown |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(notKnown, v))))
                   << (16 * part);
    }
    return unknown;
}

}  // namespace glyfto::block_skip

#endif
