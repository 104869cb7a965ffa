// What the scan's loop reads of a 64-byte block, in 16-, 32- and 64-byte
// registers: its bytes of note, and the test that lets the loop pass over a
// block whose bytes from 80 up have all been marked before, each after a byte
// of the kind it follows now (such a block marks nothing new). Each form runs
// only where the processor has its registers, inside a loop made for it.
#pragma once

#include <cstdint>

#include "pipeline/detect/score_table.h"

#if defined(__SSE2__)
#include <immintrin.h>

namespace glyfto::block_skip {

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

// The bytes below 80 that a block is compared with: the quotation mark, and
// each line end until it has been seen once; then its compare repeats the
// quotation mark's.
struct NoteBytes {
    unsigned char quote = scores::kQuote, lineFeed = 0x0A, carriageReturn = 0x0D;
};

// Of a 64-byte block, as masks: its bytes from 80 up, and its other bytes
// of note.
struct BlockNotes {
    uint64_t high, other;
};

// In each form, UnknownHighBytes gives the bytes from 80 up of a 64-byte
// block that are not known after the byte before each (block[-1] must be
// there), as a mask. Until the lead has been seen, any lead is unknown
// itself, and the bytes after it need no look of their own.

struct Ssse3Blocks {
    __attribute__((target("ssse3"))) static BlockNotes Notes(const unsigned char* block, const NoteBytes& bytes) {
        const __m128i quote = _mm_set1_epi8(static_cast<char>(bytes.quote));
        const __m128i lineFeed = _mm_set1_epi8(static_cast<char>(bytes.lineFeed));
        const __m128i carriageReturn = _mm_set1_epi8(static_cast<char>(bytes.carriageReturn));
        BlockNotes notes{0, 0};
        for (int part = 0; part < 4; ++part) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
            const __m128i others = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lineFeed), _mm_cmpeq_epi8(v, quote)),
                                                _mm_cmpeq_epi8(v, carriageReturn));
            notes.high |= uint64_t{static_cast<unsigned>(_mm_movemask_epi8(v))} << (16 * part);
            notes.other |= uint64_t{static_cast<unsigned>(_mm_movemask_epi8(others))} << (16 * part);
        }
        return notes;
    }

    template <bool kLeadSeen>
    __attribute__((target("ssse3"))) static uint64_t UnknownHighBytes(const KnownBytes& known,
                                                                      const unsigned char* block) {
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
            unknown |= uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(notKnown, v)))} << (16 * part);
        }
        return unknown;
    }
};

// Two registers to a block; a byte shuffle looks up within each 16-byte
// lane, so the tables stand in both.
struct Avx2Blocks {
    __attribute__((target("avx2"))) static BlockNotes Notes(const unsigned char* block, const NoteBytes& bytes) {
        const __m256i quote = _mm256_set1_epi8(static_cast<char>(bytes.quote));
        const __m256i lineFeed = _mm256_set1_epi8(static_cast<char>(bytes.lineFeed));
        const __m256i carriageReturn = _mm256_set1_epi8(static_cast<char>(bytes.carriageReturn));
        BlockNotes notes{0, 0};
        for (int part = 0; part < 2; ++part) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * part));
            const __m256i others =
                _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, lineFeed), _mm256_cmpeq_epi8(v, quote)),
                                _mm256_cmpeq_epi8(v, carriageReturn));
            notes.high |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(v))} << (32 * part);
            notes.other |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(others))} << (32 * part);
        }
        return notes;
    }

    template <bool kLeadSeen>
    __attribute__((target("avx2"))) static uint64_t UnknownHighBytes(const KnownBytes& known,
                                                                     const unsigned char* block) {
        const __m256i afterPlain =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(known.lowAfterPlain)));
        const __m256i afterLead =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(known.lowAfterLead)));
        const __m256i high = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(known.high)));
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        const __m256i lead = _mm256_set1_epi8(static_cast<char>(scores::kC3));
        uint64_t unknown = 0;
        for (int part = 0; part < 2; ++part) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * part));
            const __m256i lowNibble = _mm256_and_si256(v, nibble);
            const __m256i rows = _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
            __m256i columns = _mm256_shuffle_epi8(afterPlain, lowNibble);
            if (kLeadSeen) {
                const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * part - 1));
                columns = _mm256_blendv_epi8(columns, _mm256_shuffle_epi8(afterLead, lowNibble),
                                             _mm256_cmpeq_epi8(before, lead));
            }
            const __m256i notKnown = _mm256_cmpeq_epi8(_mm256_and_si256(columns, rows), _mm256_setzero_si256());
            unknown |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(notKnown, v)))}
                       << (32 * part);
        }
        return unknown;
    }
};

// A block to a register, its tests straight to masks. (The zero-masked
// broadcast, with every byte kept, spares GCC's false warning of an
// uninitialized register in the plain one.)
struct Avx512Blocks {
    __attribute__((target("avx512f,avx512bw"))) static BlockNotes Notes(const unsigned char* block,
                                                                        const NoteBytes& bytes) {
        const __m512i v = _mm512_loadu_si512(block);
        const uint64_t others = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(bytes.quote))) |
                                _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(bytes.lineFeed))) |
                                _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(bytes.carriageReturn)));
        return {_mm512_movepi8_mask(v), others};
    }

    template <bool kLeadSeen>
    __attribute__((target("avx512f,avx512bw"))) static uint64_t UnknownHighBytes(const KnownBytes& known,
                                                                                 const unsigned char* block) {
        const __m512i nibble = _mm512_set1_epi8(0x0F);
        const __m512i v = _mm512_loadu_si512(block);
        const __m512i lowNibble = _mm512_and_si512(v, nibble);
        const __m512i rows = _mm512_shuffle_epi8(
            _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(known.high))),
            _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble));
        __m512i columns = _mm512_shuffle_epi8(
            _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(known.lowAfterPlain))),
            lowNibble);
        if (kLeadSeen) {
            const __mmask64 afterIt =
                _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(block - 1), _mm512_set1_epi8(static_cast<char>(scores::kC3)));
            columns = _mm512_mask_shuffle_epi8(
                columns, afterIt,
                _mm512_maskz_broadcast_i32x4(0xFFFF,
                                             _mm_load_si128(reinterpret_cast<const __m128i*>(known.lowAfterLead))),
                lowNibble);
        }
        return _mm512_mask_testn_epi8_mask(_mm512_movepi8_mask(v), columns, rows);
    }
};

}  // namespace glyfto::block_skip

#endif
