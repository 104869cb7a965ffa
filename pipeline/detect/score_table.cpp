/*
 * Turns the marks of a scan, which say what bytes occurred and after what kind of byte, into six
 * scores and a character set. The score tables serve two users: Decide() reads them to set score
 * bits, and kMatters is built from them at compile time to tell which bytes can affect that
 * decision. An entry added to a table therefore reaches both.
 */
#include "pipeline/detect/score_table.h"

namespace glyfto::scores {

namespace {

// Bits that one byte on its own ORs into the scores.
struct ByteScore {
    unsigned char byte;
    Scores bits;
};

// Bits are ORed, not added, so a byte counts once however often it occurs: many 0xE4 still give
// ansi 0x01. A higher bit outweighs all lower ones together.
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

// The bit of a pair by its second byte.
struct PairScore {
    unsigned char next;
    uint8_t bit;
};

// LaTeX: a quotation mark before these.
constexpr PairScore kQuotePairs[] = {
    {'a', 0x01}, {'u', 0x02}, {'o', 0x04}, {'A', 0x08}, {'U', 0x10}, {'O', 0x20}, {'s', 0x40},
};

// UTF-8: C3 before these.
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

template <std::size_t N>
constexpr bool pairs(const PairScore (&table)[N], unsigned char next) {
    for (const PairScore& p : table)
        if (p.next == next) return true;
    return false;
}

// Whether a byte, after a byte of each kind, is one the decision reads.
struct MattersTable {
    bool matters[kKinds][256] = {};
    constexpr MattersTable() {
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<unsigned char>(b);
            bool alone = IsLineEnd(byte);
            for (const ByteScore& s : kByteScores) alone = alone || s.byte == byte;
            for (int kind = 0; kind < kKinds; ++kind) matters[kind][b] = alone;
            // These two rows replace the plain value set just above, so they must come after the
            // loop over the kinds and include alone again.
            matters[kAfterQuote][b] = alone || pairs(kQuotePairs, byte);
            matters[kAfterC3][b] = alone || pairs(kC3Pairs, byte);
        }
    }
};
constexpr MattersTable kMatters;

}  // namespace

bool Matters(Kind before, unsigned char byte) { return kMatters.matters[before][byte]; }

// True here means true after every kind, since the pair tables only add bytes to a row.
bool MattersAlone(unsigned char byte) { return kMatters.matters[kPlain][byte]; }

Detection Decide(const Marks& marks, int32_t pop_ind) {
    // A byte counts whatever stood before it, so the second byte of a pair scores on its own too:
    // C3 84 gives utf8 0x08, but also tos and pc 0x01.
    auto seen = [&marks](unsigned char c) {
        return (marks[kPlain][c] | marks[kAfterQuote][c] | marks[kAfterC3][c]) != 0;
    };

    Detection d;
    if (seen(0x0A)) d.fstyle |= kLineFeed;
    if (seen(0x0D)) d.fstyle |= kCarriageReturn;  // a CR LF pair also sets the line feed bit through its LF
    for (const ByteScore& s : kByteScores)
        if (seen(s.byte)) orInto(d.scores, s.bits);
    for (const PairScore& p : kQuotePairs)
        if (marks[kAfterQuote][p.next]) d.scores.latex |= p.bit;
    for (const PairScore& p : kC3Pairs)
        if (marks[kAfterC3][p.next]) d.scores.utf8 |= p.bit;

    // Only a strictly greater score takes over: ties go to the earlier set.
    const Scores& s = d.scores;
    // With no score above 0 the code stays kCharsetNone.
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
    // With 0x84 as the only scoring byte, tos and pc are both 1 and TOS, tried first, stays; 0xE1
    // besides lifts pc to 0x41 and PC wins.
    for (const auto& c : candidates) {
        if (c.score > best) {
            best = c.score;
            code = c.code;
        }
    }
    // LaTeX must beat the best of all the other sets and is chosen only when pop_ind is 3;
    // otherwise its score is still returned in d.scores but has no say.
    if (s.latex > best && pop_ind == 3) code = kCharsetLatex;
    d.ostyle = code;
    return d;
}

}  // namespace glyfto::scores
