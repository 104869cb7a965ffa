#include "pipeline/detect/utf8_check.h"

#include <cstdint>
#include <cstring>

#include "pipeline/detect/pieces.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace glyfto {

namespace {

#if defined(__SSE2__)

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

// Where the blocks before end leave off: before a sequence begun in their
// last three bytes, which the byte-wise check then takes on.
std::size_t beforeUnfinished(const unsigned char* bytes, std::size_t end) {
    for (std::size_t back = 3; back >= 1; --back) {
        if (end < back) continue;
        const unsigned char c = bytes[end - back];
        if ((back == 3 && c >= 0xF0) || (back == 2 && c >= 0xE0) || (back == 1 && c >= 0xC0)) return end - back;
    }
    return end;
}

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
    return beforeUnfinished(bytes, i);
}

// The same in 32-byte registers: two to a block. A register's two 16-byte
// lanes shift apart, so the bytes before each come from the register before
// through a lane swap. Here, and in the form below, a block of ASCII takes
// no way of its own: in prose such blocks come now and then, and the branch
// guessed wrong costs more than checking them, which is cheap in these
// registers. Only the ASCII before the first byte above 7F goes by unchecked,
// at the speed of its loads: all of a text without such a byte, which every
// text now gets checked for, and in prose a block or none.
__attribute__((target("avx2"))) std::size_t checkUtf8BlocksAvx2(const unsigned char* bytes, std::size_t count,
                                                                bool& broken, bool& multibyte) {
    const __m256i byte1High = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kByte1High)));
    const __m256i byte1Low = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kByte1Low)));
    const __m256i byte2High = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kByte2High)));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i third = _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80));
    const __m256i fourth = _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80));
    const __m256i top = _mm256_set1_epi8(static_cast<char>(0x80));
    __m256i previous = _mm256_setzero_si256(), errors = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    std::size_t i = 0;
    while (i + 64 <= count && _mm256_movemask_epi8(_mm256_or_si256(
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i)),
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 32)))) == 0)
        i += 64;
    for (; i + 64 <= count; i += 64) {
        const __m256i v[2] = {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i)),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 32))};
        high = _mm256_or_si256(high, _mm256_or_si256(v[0], v[1]));
        for (const __m256i& input : v) {
            // The high lane of the register before, then the low lane of this one.
            const __m256i across = _mm256_permute2x128_si256(previous, input, 0x21);
            const __m256i before1 = _mm256_alignr_epi8(input, across, 15);
            const __m256i before2 = _mm256_alignr_epi8(input, across, 14);
            const __m256i before3 = _mm256_alignr_epi8(input, across, 13);
            const __m256i pairs = _mm256_and_si256(
                _mm256_and_si256(
                    _mm256_shuffle_epi8(byte1High, _mm256_and_si256(_mm256_srli_epi16(before1, 4), nibble)),
                    _mm256_shuffle_epi8(byte1Low, _mm256_and_si256(before1, nibble))),
                _mm256_shuffle_epi8(byte2High, _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble)));
            const __m256i asked = _mm256_and_si256(
                _mm256_or_si256(_mm256_subs_epu8(before2, third), _mm256_subs_epu8(before3, fourth)), top);
            errors = _mm256_or_si256(errors, _mm256_xor_si256(asked, pairs));
            previous = input;
        }
        if (!_mm256_testz_si256(errors, errors)) break;
    }
    if (_mm256_movemask_epi8(high) != 0) multibyte = true;
    if (!_mm256_testz_si256(errors, errors)) {
        broken = true;
        return i;
    }
    return beforeUnfinished(bytes, i);
}

// The same with a block to a register. The byte lookups stay within each
// 16-byte lane, the bytes before each come through a move by two 8-byte
// words, and three-way logic joins the lookups. (The zero-masked forms of the
// broadcast and the move, with every byte kept, spare GCC's false warning of
// an uninitialized register in the plain forms.)
__attribute__((target("avx512f,avx512bw"))) std::size_t checkUtf8BlocksAvx512(const unsigned char* bytes,
                                                                              std::size_t count, bool& broken,
                                                                              bool& multibyte) {
    const __m512i byte1High =
        _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(kByte1High)));
    const __m512i byte1Low =
        _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(kByte1Low)));
    const __m512i byte2High =
        _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(kByte2High)));
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i third = _mm512_set1_epi8(static_cast<char>(0xE0 - 0x80));
    const __m512i fourth = _mm512_set1_epi8(static_cast<char>(0xF0 - 0x80));
    const __m512i top = _mm512_set1_epi8(static_cast<char>(0x80));
    __m512i previous = _mm512_setzero_si512(), errors = _mm512_setzero_si512(), highs = _mm512_setzero_si512();
    std::size_t i = 0;
    while (i + 64 <= count && _mm512_movepi8_mask(_mm512_loadu_si512(bytes + i)) == 0) i += 64;
    for (; i + 64 <= count; i += 64) {
        const __m512i input = _mm512_loadu_si512(bytes + i);
        highs = _mm512_or_si512(highs, input);
        // The last lane of the register before, then the first three of this one.
        const __m512i across = _mm512_maskz_alignr_epi64(0xFF, input, previous, 6);
        const __m512i before1 = _mm512_alignr_epi8(input, across, 15);
        const __m512i before2 = _mm512_alignr_epi8(input, across, 14);
        const __m512i before3 = _mm512_alignr_epi8(input, across, 13);
        const __m512i pairs = _mm512_ternarylogic_epi32(
            _mm512_shuffle_epi8(byte1High, _mm512_and_si512(_mm512_srli_epi16(before1, 4), nibble)),
            _mm512_shuffle_epi8(byte1Low, _mm512_and_si512(before1, nibble)),
            _mm512_shuffle_epi8(byte2High, _mm512_and_si512(_mm512_srli_epi16(input, 4), nibble)), 0x80);  // a & b & c
        const __m512i asked = _mm512_ternarylogic_epi32(_mm512_subs_epu8(before2, third),
                                                        _mm512_subs_epu8(before3, fourth), top, 0xA8);  // (a | b) & c
        errors = _mm512_ternarylogic_epi32(errors, asked, pairs, 0xF6);                                 // a | (b ^ c)
        previous = input;
        if (_mm512_test_epi64_mask(errors, errors) != 0) break;
    }
    if (_mm512_movepi8_mask(highs) != 0) multibyte = true;
    if (_mm512_test_epi64_mask(errors, errors) != 0) {
        broken = true;
        return i;
    }
    return beforeUnfinished(bytes, i);
}

#endif

}  // namespace

void Utf8Check::continueWith(unsigned char c) {
    broken_ = c < low_ || c > high_;
    --needed_;
    low_ = 0x80;
    high_ = 0xBF;
}

void Utf8Check::feedAs([[maybe_unused]] ScanForm form, const unsigned char* bytes, std::size_t count) {
    std::size_t i = 0;
    for (; needed_ > 0 && i < count && !broken_; ++i) continueWith(bytes[i]);  // a sequence begun before
#if defined(__SSE2__)
    // Between sequences, a long stretch goes through the block check.
    if (!broken_ && count - i >= 64) {
        if (form == ScanForm::kAvx512) i += checkUtf8BlocksAvx512(bytes + i, count - i, broken_, multibyte_);
        if (form == ScanForm::kAvx2) i += checkUtf8BlocksAvx2(bytes + i, count - i, broken_, multibyte_);
        if (form == ScanForm::kSsse3) i += checkUtf8Blocks(bytes + i, count - i, broken_, multibyte_);
    }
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

int64_t CountInvalidUtf8(const unsigned char* bytes, std::size_t count) {
    int64_t invalid = 0;
    for (std::size_t i = 0; i < count;) {
        // The length of the valid sequence at i, or 0.
        std::size_t length = bytes[i] < 0x80 ? 1 : 0;
        for (std::size_t n = 2; length == 0 && n <= 4 && i + n <= count; ++n) {
            Utf8Check one;
            one.feed(bytes + i, n);
            if (one.broken()) break;
            if (one.passed()) length = n;
        }
        if (length == 0) {
            ++invalid;
            length = 1;
        }
        i += length;
    }
    return invalid;
}

std::size_t Utf8Check::PieceStart(const unsigned char* bytes, std::size_t at) {
    // More than three continuation bytes in a row are broken anyway, so a
    // piece's start moves by three bytes at most.
    for (int moved = 0; moved < 3 && (bytes[at] & 0xC0) == 0x80; ++moved) ++at;
    return at;
}

void Utf8Check::feedShared(const unsigned char* bytes, std::size_t count) {
    const std::size_t pieces = PiecesFor(count);
    if (pieces < 2 || broken_) return feed(bytes, count);
    Pieces<Utf8Check> check(*this, bytes, count, pieces, static_cast<int>(pieces) - 1);
    *this = check.finish();
}

}  // namespace glyfto
