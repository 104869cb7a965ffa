// The rules of the decision, as data in one place: the bits that each byte
// from 80 up ORs into the scores of the sets it speaks for, and the bits of
// pairs (a quotation mark before a letter for LaTeX, C3 before the second
// byte of an umlaut for UTF-8). The scans, the block skip and the
// conversion loop's marks ask these functions which bytes and pairs matter;
// none of them keeps a rule of its own.
#pragma once

#include <cstdint>

#include "pipeline/detect/detection.h"

namespace glyfto::scores {

// What a byte makes of the byte after it: the second byte of a pair, or a
// byte on its own.
enum Kind : uint8_t { kPlain = 0, kAfterQuote = 1, kAfterC3 = 2 };
constexpr int kKinds = 3;

// The bytes that begin pairs, by the kind they give the byte after them.
constexpr unsigned char kQuote = 0x22;
constexpr unsigned char kC3 = 0xC3;
constexpr unsigned char kLeadOf[kKinds] = {0, kQuote, kC3};

constexpr Kind KindOf(unsigned char byte) { return byte == kQuote ? kAfterQuote : byte == kC3 ? kAfterC3 : kPlain; }

constexpr bool IsLineEnd(unsigned char byte) { return byte == 0x0A || byte == 0x0D; }

// Which bytes of a text were seen after a byte of which kind: all the
// decision depends on.
using Marks = uint8_t[kKinds][256];
// Whether marks hold byte after any kind of byte.
inline bool MarkedAfterAny(const Marks& marks, unsigned char byte) {
    return (marks[kPlain][byte] | marks[kAfterQuote][byte] | marks[kAfterC3][byte]) != 0;
}

// Whether a byte after a byte of the given kind can change the decision.
bool Matters(Kind before, unsigned char byte);
// Whether it can, after a byte of any kind.
bool MattersAlone(unsigned char byte);

// The decision on a text with these marks: its scores, line ends and set.
// LaTeX notation is reported only in mode 3.
Detection Decide(const Marks& marks, int32_t pop_ind);

}  // namespace glyfto::scores
