// The fast paths against the plain readings, with the interesting bytes put
// at every offset around the places where the fast paths change gear: the
// blocks of detection and conversion (16 bytes and their multiples), the progress budget, the
// 512 KiB stretches of a conversion on several threads and the pieces that
// detection scans on several cores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/convert/convert.h"
#include "pipeline/detect/text_decision.h"
#include "pipeline/workers/workers.h"
#include "support/collecting_sink.h"

namespace glyfto {

std::ostream& operator<<(std::ostream& os, const Detection& d) {
    const Scores& s = d.scores;
    return os << "set " << d.ostyle << " line ends " << d.fstyle << " scores tos " << int{s.tos} << " utf8 "
              << int{s.utf8} << " pc " << int{s.pc} << " latex " << int{s.latex} << " ansi " << int{s.ansi} << " mac "
              << int{s.mac} << (d.utf8_check_decided ? " (by the UTF-8 check)" : "") << " judged by the "
              << JudgementName(d.judgement) << ", " << d.misread << " misread";
}

namespace {

using test::CollectingSink;

bool sameDetection(const Detection& a, const Detection& b) {
    const Scores& x = a.scores;
    const Scores& y = b.scores;
    return a.ostyle == b.ostyle && a.fstyle == b.fstyle && a.utf8_check_decided == b.utf8_check_decided &&
           a.judgement == b.judgement && a.misread == b.misread && x.tos == y.tos && x.utf8 == y.utf8 && x.pc == y.pc &&
           x.latex == y.latex && x.ansi == y.ansi && x.mac == y.mac;
}

// One ByteMarks, one UTF-8 check and one letter count, fed one byte at a time.
Detection byteByByte(const std::string& text) {
    ByteMarks detector;
    Utf8Check utf8;
    LetterCount letters;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        detector.feed(&byte, 1);
        utf8.feed(&byte, 1);
        letters.feed(&byte, 1);
    }
    Detection d = detector.result(kModeLatex);
    CompleteDecision(d, utf8, letters.reading());
    return d;
}

Detection detect(const std::string& text) {
    return DetectText(reinterpret_cast<const unsigned char*>(text.data()), text.size(), kModeLatex);
}

// Bytes and pairs that the scores or the line ends react to.
const std::vector<std::string> kScoredPieces = {
    "\x84",      // a TOS and PC byte
    "\x0A",      // line feed
    "\x0D",      // carriage return
    "\"a",       // a LaTeX pair
    "\xC3\xA4",  // a UTF-8 pair, which is valid UTF-8 too
    "\"",        // a quotation mark with whatever follows
    "\xC3",      // a lead byte with whatever follows
};

TEST(DetectionBoundaries, ScoredBytesAroundTheBlocksMatchTheByteByByteScan) {
    const std::size_t lengths[] = {1, 2, 15, 16, 17, 18, 31, 32, 33, 47, 48, 49, 50, 63, 64, 65, 66, 127, 128, 129};
    const std::size_t offsets[] = {0,  1,  13, 14, 15, 16, 17, 30, 31,  32,  33,
                                   46, 47, 48, 49, 62, 63, 64, 65, 126, 127, 128};
    int cases = 0;
    for (std::size_t length : lengths) {
        for (std::size_t offset : offsets) {
            for (const std::string& piece : kScoredPieces) {
                if (offset + piece.size() > length) continue;
                std::string text(length, 'x');
                text.replace(offset, piece.size(), piece);
                ASSERT_TRUE(sameDetection(detect(text), byteByByte(text)))
                    << "length " << length << " offset " << offset << " piece " << testing::PrintToString(piece)
                    << "\n fast:  " << detect(text) << "\n plain: " << byteByByte(text);
                ++cases;
            }
        }
    }
    EXPECT_GT(cases, 500);
}

// Line ends seen once are looked at again every 4 KiB only.
TEST(DetectionBoundaries, SecondLineEndAroundTheFourKibRecheckIsSeen) {
    for (const auto& [first, second] : {std::pair{'\n', '\r'}, std::pair{'\r', '\n'}}) {
        for (std::size_t at : {4094, 4095, 4096, 4097, 4111, 4112, 8191, 8192, 8193}) {
            std::string text(8300, 'x');
            text[0] = first;
            text[at] = second;
            ASSERT_TRUE(sameDetection(detect(text), byteByByte(text))) << "second line end at " << at;
            EXPECT_EQ(detect(text).fstyle, kLineFeed | kCarriageReturn) << at;
        }
    }
}

// Texts of 2 MiB and more are scanned in pieces on several cores, as many as
// there are cores up to eight, each at least 1 MiB: 2 MiB + 3 makes two, 3 MiB
// + 5 three, where the machine has the cores. Each text holds pairs or bytes
// with marks of their own just before, across or just after each place where
// a piece begins, so that one lost at any of them changes the result.
TEST(DetectionBoundaries, PairsAcrossThePiecesMatchTheByteByByteScan) {
    struct Family {
        const char* name;
        std::vector<std::string> marks;          // each sets a bit of its own
        std::vector<std::vector<long>> layouts;  // where, from a piece start, the marks begin
    };
    const Family families[] = {
        {"LaTeX pairs", {"\"a", "\"u", "\"o", "\"A", "\"U", "\"O"}, {{-1}, {-2, 0}}},
        {"UTF-8 pairs", {"\xC3\xA4", "\xC3\xB6", "\xC3\xBC", "\xC3\x84", "\xC3\x96", "\xC3\x9C"}, {{-1}, {-2, 0}}},
        {"TOS bytes", {"\x84", "\x81", "\x94", "\x8E", "\x9A", "\x99"}, {{-1, 0, 1}}},
    };
    for (const std::size_t length : {(std::size_t{2} << 20) + 3, (std::size_t{3} << 20) + 5}) {
        const std::size_t pieces = std::min<std::size_t>(length >> 20, Workers::Shared().helpers() + 1);
        for (const Family& family : families) {
            for (const std::vector<long>& layout : family.layouts) {
                std::string text(length, 'x');
                std::size_t mark = 0;
                for (std::size_t p = 1; p < pieces; ++p) {
                    for (long from : layout) {
                        const std::string& piece = family.marks[mark++];
                        text.replace(p * (length / pieces) + from, piece.size(), piece);
                    }
                }
                const Detection plain = byteByByte(text);
                EXPECT_TRUE(sameDetection(detect(text), plain))
                    << family.name << " from " << layout[0] << " in " << length << " bytes\n fast:  " << detect(text)
                    << "\n plain: " << plain;
            }
        }
    }
}

// The UTF-8 check of a large text goes in pieces too, each started at a byte
// that is no continuation byte. Sequences of two, three and four bytes across
// the piece start, whole and cut off, against one check over the whole text
// (the byte-by-byte scan of the pieces above costs too much to repeat here).
TEST(DetectionBoundaries, Utf8CheckAcrossThePiecesMatchesOneCheckOfTheWhole) {
    const std::size_t length = (std::size_t{8} << 20) + 3;
    const std::size_t start = length / 2;
    // Valid UTF-8 whose bytes score for 8-bit sets rather than UTF-8, so that
    // only the check can make it UTF-8: A with ogonek, E with breve, a with macron.
    const std::string eightBitLooking = "\xC4\x84\xC4\x94\xC4\x81";
    const std::string sequences[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    int cases = 0;
    for (const std::string& sequence : sequences) {
        for (std::size_t cut = 0; cut < sequence.size(); ++cut) {  // cut 0: the whole sequence
            for (std::size_t back = 0; back <= sequence.size(); ++back) {
                std::string text(length, 'x');
                text.replace(0, eightBitLooking.size(), eightBitLooking);
                const std::string placed = sequence.substr(0, sequence.size() - cut);
                text.replace(start - back, placed.size(), placed);

                const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
                ByteMarks detector;
                detector.feed(bytes, text.size());
                Utf8Check check;
                check.feed(bytes, text.size());
                Detection whole = detector.result(kModeLatex);
                CompleteDecision(whole, check, ReadLetters(bytes, text.size()));

                ASSERT_TRUE(sameDetection(detect(text), whole))
                    << testing::PrintToString(placed) << " from " << back
                    << " before the middle\n fast:  " << detect(text) << "\n whole: " << whole;
                EXPECT_EQ(whole.ostyle == kCharsetUtf8, cut == 0) << testing::PrintToString(placed) << " " << back;
                ++cases;
            }
        }
    }
    EXPECT_EQ(cases, 2 * 3 + 3 * 4 + 4 * 5);
}

// A block whose bytes from 80 up were all seen before (after the first 4 KiB)
// is passed over, so a new byte, a quotation mark or C3 in it, or a pair
// begun at the end of the block before, must still be marked. Random texts:
// common umlauts throughout (PC letters, or PC letters mixed with UTF-8
// pairs, where the byte after C3 is known by what it follows), and a few
// bytes or pairs that change a score, some of them across a block's start,
// against the byte-by-byte scan.
TEST(DetectionBoundaries, BlocksOfKnownBytesPassOverNothingNew) {
    const struct {
        std::vector<std::string> common, rare;
    } families[] = {
        {{"x", "x", "x", "x", "\x84", "\x94", "\n"},
         {"\x9A", "\x80", "\xE1", "\r", "\"a", "\xC3\xB6", "\xC3\x84", "\xC3", "\""}},
        {{"x", "x", "x", "x", "x", "x", "\x84", "\xC3\xA4", "\xC3\x9C", "\n"},
         {"\xC3\x84", "\xC3\x94", "\xA4", "\x9C", "\r", "\"o"}},
    };
    std::mt19937 random(11);
    for (const auto& family : families) {
        for (int round = 0; round < 400; ++round) {
            const std::size_t size = 8192 + random() % 8192;
            std::string text;
            while (text.size() < size) text += family.common[random() % family.common.size()];
            const int insertions = 1 + static_cast<int>(random() % 3);
            for (int n = 0; n < insertions; ++n) {
                const std::string& piece = family.rare[random() % family.rare.size()];
                std::size_t at = 4096 + random() % (text.size() - 4096 - 2);
                if (random() % 2 == 0) at = (at / 64) * 64 - (piece.size() - 1);  // across a block's start
                text.replace(at, piece.size(), piece);
            }
            ASSERT_TRUE(sameDetection(detect(text), byteByByte(text)))
                << "round " << round << "\n fast:  " << detect(text) << "\n plain: " << byteByByte(text);
        }
    }
}

// A text detected as it grows, in steps of 1 MiB and more (scanned in pieces)
// that end inside a UTF-8 letter and after a quotation mark: on the way, each
// decision is the one on the text so far, with a letter cut off at its end
// taken as one that goes on; at the end, the decision on the whole text.
TEST(DetectionBoundaries, ATextDetectedAsItGrowsEndsWithTheDecisionOnTheWhole) {
    // Valid UTF-8 whose bytes score for 8-bit sets: only the check makes it UTF-8.
    const std::string eightBitLooking = "\xC4\x84\xC4\x94\xC4\x81";
    const std::size_t mib = std::size_t{1} << 20;
    std::string text(8 * mib + 7, 'x');
    text.replace(0, eightBitLooking.size(), eightBitLooking);
    text.replace(mib + 1, 2, "\xC3\xA4");      // the step at mib + 2 ends inside it
    text.replace(3 * mib, 3, "\xE2\x82\xAC");  // the step at 3 mib + 1 ends inside it
    text.replace(6 * mib - 1, 2, "\"a");       // the step at 6 mib ends after the quotation mark
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t steps[] = {mib + 2, 3 * mib + 1, 6 * mib, text.size()};
    for (const bool cut_at_the_end : {false, true}) {
        if (cut_at_the_end) text.back() = '\xC3';
        TextDecision growing;
        for (const std::size_t step : steps) {
            growing.extend(bytes, step);
            const bool complete = step == text.size();
            const Detection so_far = growing.result(bytes, kModeLatex, complete);
            Detection expected = detect(text.substr(0, step));
            // Cut off inside a letter, the text so far is UTF-8 that goes on.
            if (!complete && step != 6 * mib) {
                expected.ostyle = kCharsetUtf8;
                expected.utf8_check_decided = true;
                expected.judgement = Judgement::kScores;
                expected.misread = 0;
            }
            EXPECT_TRUE(sameDetection(so_far, expected)) << step << (cut_at_the_end ? " (cut at the end)" : "")
                                                         << "\n growing: " << so_far << "\n expected: " << expected;
        }
        EXPECT_EQ(growing.result(bytes, kModeLatex, true).ostyle == kCharsetUtf8, !cut_at_the_end);
    }
}

// The conversion run as the byte loop reads: a progress call before every
// (step + 1)-th byte looked up, step len / 100 above 100 bytes and len / 10
// up to them, bytes consumed by a skip count not counted.
struct Run {
    std::string out;
    std::vector<int64_t> calls;
    int64_t raw = 0;
};

Run scalarRun(const mt* table, const std::string& in, bool nulKept) {
    Run run;
    const auto len = static_cast<int64_t>(in.size());
    const int64_t step = len > 100 ? len / 100 : len / 10;
    int64_t counter = 0;
    for (int64_t pos = 0; pos < len; ++pos) {
        if (++counter > step) {
            counter = 0;
            run.calls.push_back(pos);
        }
        const auto b = static_cast<unsigned char>(in[static_cast<std::size_t>(pos)]);
        const mt& entry = table[b];
        const char* text = entry.text();
        const bool itself = static_cast<unsigned char>(text[0]) == b && text[1] == '\0';
        if (b > 0x7F && entry.getb() == 0 && itself) ++run.raw;
        pos += entry.getb();
        if (b == 0 && nulKept) run.out += '\0';
        run.out += text;
    }
    return run;
}

class Positions : public ConversionHost {
public:
    void StatUpd(int64_t len, int64_t pos) override {
        EXPECT_EQ(len, expectedLen);
        seen.push_back(pos);
    }
    int64_t expectedLen = 0;
    std::vector<int64_t> seen;
};

Run fastRun(const mt* table, const std::string& in, int32_t nyl_mod) {
    Positions host;
    host.expectedLen = static_cast<int64_t>(in.size());
    CollectingSink sink;
    Run run;
    EXPECT_TRUE(ConvertBytes(reinterpret_cast<const unsigned char*>(in.data()), static_cast<int64_t>(in.size()), table,
                             nyl_mod, &host, sink, &run.raw));
    run.out = std::move(sink.text);
    run.calls = std::move(host.seen);
    return run;
}

// Tables as a run prepares them: every byte above 7F that is not replaced
// written as itself and counted, a few replaced by two bytes or dropped, and
// with or without the NUL bytes kept and a skip count.
struct TableCase {
    const char* name;
    int32_t nyl_mod;
    bool skip;
};

const TableCase kTables[] = {{"import", 0, false}, {"nul kept", 2, false}, {"skip", 0, true}};

void prepare(Table& table, const TableCase& c) {
    Options options;
    options.nyl_mod = c.nyl_mod;
    table[0].Clear(options, Diagnostics());
    table[0].SetNewline(kLineFeed | kCarriageReturn);
    for (int b = 0x80; b < 256; ++b) table[b].ud(b);
    table[0x84].ud(0xC3, 0xA4);
    table[0x9E].ud(0xC3, 0x9F);
    table[0xC3].ud(0);
    if (c.skip) table[0xE2].setb(2);
}

// The bytes that show a slip in a block: replaced, dropped, counted, kept,
// consuming others.
const std::string kSpecialBytes[] = {"\x84", "\xC3", "\xFF", std::string(1, '\0'), "\xE2\x84\xA2", "\r\n"};

void expectSameRun(const Table& table, const TableCase& c, const std::string& in, const std::string& where) {
    const Run plain = scalarRun(table, in, c.nyl_mod == 2);
    const Run fast = fastRun(table, in, c.nyl_mod);
    ASSERT_EQ(fast.out, plain.out) << c.name << ": " << where;
    ASSERT_EQ(fast.calls, plain.calls) << c.name << ": " << where;
    ASSERT_EQ(fast.raw, plain.raw) << c.name << ": " << where;
}

TEST(ConversionBoundaries, SpecialBytesAroundTheBlocksMatchTheScalarRun) {
    const std::size_t lengths[] = {0,  1,  9,  10, 11, 15, 16, 17, 31,  32,  33,  47,
                                   48, 49, 63, 64, 65, 95, 96, 97, 100, 101, 128, 129};
    const std::size_t offsets[] = {0, 1, 14, 15, 16, 17, 30, 31, 32, 33, 47, 48, 63, 64, 65, 95, 96, 99, 127, 128};
    for (const TableCase& c : kTables) {
        Table table;
        prepare(table, c);
        for (std::size_t length : lengths) {
            expectSameRun(table, c, std::string(length, 'x'), "plain text of " + std::to_string(length));
            for (std::size_t offset : offsets) {
                for (const std::string& special : kSpecialBytes) {
                    if (offset + special.size() > length) continue;
                    std::string in(length, 'x');
                    in.replace(offset, special.size(), special);
                    expectSameRun(table, c, in,
                                  "length " + std::to_string(length) + " offset " + std::to_string(offset) + " " +
                                      testing::PrintToString(special));
                }
            }
        }
    }
}

// From 1500 bytes on a progress call is due every 16th byte, from 3100 on
// every 32nd, exactly when a block of that size would reach past it: a block
// must not be taken then.
TEST(ConversionBoundaries, ProgressStepsOfABlockAndAroundItMatchTheScalarRun) {
    std::mt19937 random(1500);
    for (const TableCase& c : kTables) {
        Table table;
        prepare(table, c);
        for (std::size_t length :
             {1499, 1500, 1501, 1599, 1600, 1601, 1699, 1700, 3100, 3101, 3199, 3200, 6400, 6401}) {
            expectSameRun(table, c, std::string(length, 'x'), "plain text of " + std::to_string(length));
            std::string in(length, 'x');
            for (int n = 0; n < 8; ++n) in[random() % length] = kSpecialBytes[random() % 3][0];
            expectSameRun(table, c, in, "text with special bytes of " + std::to_string(length));
        }
    }
}

// From four stretches of 512 KiB on, a table without skip counts is converted
// stretch by stretch on several threads.
TEST(ConversionBoundaries, SpecialBytesAroundTheStretchesMatchTheScalarRun) {
    constexpr std::size_t kStretch = std::size_t{512} << 10;
    const long around[] = {-17, -16, -15, -2, -1, 0, 1, 15, 16, 17};
    for (const TableCase& c : kTables) {
        Table table;
        prepare(table, c);
        for (std::size_t length : {4 * kStretch - 1, 4 * kStretch, 5 * kStretch + 37}) {
            std::string in(length, 'x');
            std::size_t special = 0;
            for (std::size_t s = 1; s * kStretch < length; ++s) {
                for (long from : around) {
                    const std::string& bytes = kSpecialBytes[special++ % std::size(kSpecialBytes)];
                    const std::size_t at = s * kStretch + from;
                    if (at + bytes.size() <= length) in.replace(at, bytes.size(), bytes);
                }
            }
            in.replace(length - 2, 2, "\xC3\xE2");  // cut off at the very end
            expectSameRun(table, c, in, std::to_string(length) + " bytes");
        }
    }
}

}  // namespace
}  // namespace glyfto
