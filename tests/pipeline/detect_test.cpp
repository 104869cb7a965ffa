#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pipeline/detect/print.h"
#include "pipeline/detect/text_decision.h"
#include "presets/latex.h"
#include "support/temp_folder.h"

namespace glyfto {
namespace {

// The forms of the scans that this processor runs, byte-wise included.
std::vector<ScanForm> formsHere() {
    std::vector<ScanForm> forms;
    for (const ScanForm form : kScanForms)
        if (Runs(form)) forms.push_back(form);
    return forms;
}

Detection detect(const std::string& bytes, int32_t mode = 0) {
    return DetectText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), mode);
}

TEST(DetectTest, CharsetDecisions) {
    struct Case {
        const char* name;
        std::string bytes;
        int32_t mode;
        int32_t ostyle;
        // clang-format off
    } cases[] = {
        {"empty", "", 0, kCharsetNone},
        {"plain ASCII", "Hello world\n", 0, kCharsetNone},
        {"UTF-8 ä only", "K\xC3\xA4se", 0, kCharsetUtf8},
        {"UTF-8 Ä also scores TOS and PC through 84", "\xC3\x84rger", 0, kCharsetUtf8},
        {"ä as 84: TOS wins the tie with PC", "K\x84se", 0, kCharsetTos},
        {"ß as E1 lifts PC above TOS", "K\x84se Stra\xE1" "e", 0, kCharsetPc},
        {"C2 gives 7F, which TOS (E6) only equals", "\xC2\xA0 \xE6", 0, kCharsetUtf8},
        {"TOS E6 beats a weaker UTF-8 score", "\xC3\xA4 \xE6", 0, kCharsetTos},
        {"Mac", "K\x8A" "se \x9F" "ber", 0, kCharsetMac},
        {"ANSI", "K\xE4se \xFC" "ber \xDF", 0, kCharsetAnsi},
        {"LaTeX outside mode 3", "K\"ase", 0, kCharsetNone},
        {"LaTeX in mode 3", "K\"ase", 3, kCharsetLatex},
        {"quotation mark as last byte", "say \"", 3, kCharsetNone},
        {"LaTeX must beat the best strictly", "\"s \xE4\xFC\xF6\xC4\xDC\xD6\xDF", 3, kCharsetAnsi},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(detect(c.bytes, c.mode).ostyle, c.ostyle) << c.name;
}

TEST(DetectTest, ScoresAreSetsOfBits) {
    Detection d = detect("\xC3\x84 \x84\x84\x84 \"a\"u\"x\"o");
    EXPECT_EQ(d.scores.utf8, 0x08);
    EXPECT_EQ(d.scores.tos, 0x01);
    EXPECT_EQ(d.scores.pc, 0x01);
    EXPECT_EQ(d.scores.latex, 0x07);
    EXPECT_EQ(d.scores.ansi, 0);
    EXPECT_EQ(d.scores.mac, 0);
}

TEST(DetectTest, LineEndFlags) {
    struct Case {
        std::string bytes;
        int32_t fstyle;
    } cases[] = {{"a\r\nb\r\n", 3}, {"a\nb\n", 1}, {"a\rb\r", 2}, {"ab", 0}, {"a\rb\n", 3}};
    for (const Case& c : cases) EXPECT_EQ(detect(c.bytes).fstyle, c.fstyle) << c.bytes;
}

TEST(DetectTest, PiecesGiveTheSameResultAsTheWhole) {
    const std::string text = "Gr\xC3\xBC\xC3\x9F"
                             "e \"a\r\n\xC3\xA4";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        ByteMarks pieces;
        pieces.feed(reinterpret_cast<const unsigned char*>(text.data()), cut);
        pieces.feed(reinterpret_cast<const unsigned char*>(text.data()) + cut, text.size() - cut);
        Detection whole = detect(text, 3), split = pieces.result(3);
        EXPECT_EQ(split.scores.utf8, whole.scores.utf8) << cut;
        EXPECT_EQ(split.scores.latex, whole.scores.latex) << cut;
        EXPECT_EQ(split.fstyle, whole.fstyle) << cut;
    }
}

// Feeding one byte at a time takes the plain path; a whole buffer takes the
// block path that skips bytes which cannot change a score.
TEST(DetectTest, BlockScanMatchesTheBytewiseScan) {
    std::mt19937 random(3);
    const unsigned char alphabet[] = {'a',  'o',  's',  'A',  '"',  '\n', '\r', 0xC3,
                                      0xC2, 0x84, 0x9F, 0xE1, 0xB4, 0xE4, 0x8A};
    // Only bytes of note (without C2, whose score hides the C3 pairs): whole
    // blocks of them, C3 pairs among them, and a quotation mark whose letter
    // starts the next block.
    const unsigned char noted[] = {'"', '\n', '\r', 0xC3, 0x84, 0x9F, 0xA4, 0xE1, 0xB4, 0xE4, 0x8A};
    for (int round = 0; round < 300; ++round) {
        const bool onlyNoted = round % 3 == 0;
        // Whole blocks of noted bytes, with no tail for the plain loop.
        std::string text(onlyNoted ? 64 * (1 + random() % 8) : random() % 600, 'x');
        int density = onlyNoted ? 100 : static_cast<int>(random() % 50) + 1;
        for (char& c : text) {
            if (static_cast<int>(random() % 100) >= density) continue;
            c = static_cast<char>(onlyNoted ? noted[random() % sizeof noted] : alphabet[random() % sizeof alphabet]);
        }
        if (onlyNoted && text.size() > 128) text.replace(127, 2, "\"u");
        ByteMarks bytewise;
        for (char c : text) bytewise.feed(reinterpret_cast<const unsigned char*>(&c), 1);
        Detection a = bytewise.result(3), b = detect(text, 3);
        ASSERT_EQ(std::memcmp(&a.scores, &b.scores, sizeof a.scores), 0) << text;
        ASSERT_EQ(a.fstyle, b.fstyle) << text;
        for (const ScanForm form : formsHere()) {
            ByteMarks blocks;
            blocks.feedAs(form, reinterpret_cast<const unsigned char*>(text.data()), text.size());
            const Detection c = blocks.result(3);
            ASSERT_EQ(std::memcmp(&a.scores, &c.scores, sizeof a.scores), 0) << text << " form " << int(form);
            ASSERT_EQ(a.fstyle, c.fstyle) << text << " form " << int(form);
        }
    }
}

// Each form of the block scan against the byte-wise scan, with a few bytes
// of note put at every place of three 64-byte blocks after the first 4 KiB,
// where blocks of bytes marked before are passed over: a new byte or pair
// there, across a block end or cut by it, must be marked as byte by byte.
TEST(DetectTest, ByteMarksFormsAgreeAtEveryPlaceInABlock) {
    // Marked before the cases, and 84 after a plain byte only. The first two
    // read alike through both tables of the pass-over, so that a block of
    // them passes whichever table a form takes by mistake: the first where a
    // form takes the table of plain bytes after the lead, the second where it
    // takes a lead's table for the lead itself. In the third the lead comes
    // first in a case; the last is plain, where plain blocks are passed
    // before the test.
    const std::string fillers[] = {"K\xC3\xA4se \x84 \xA4 ", "K\xC3\xA4\xC3\xC3\xA4 \x84 \xA4 ", "K\x84se \xA4 ",
                                   "plain text "};
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"a high byte not seen before", "\xE1"},
        {"a byte known after a plain byte only, after the lead", "\xC3\x84"},
        {"a new pair", "\xC3\x9F"},
        {"the lead alone", "\xC3!"},
        {"a quotation mark pair", "\"a"},
        {"a quotation mark before a high byte", "\"\x84"},
        {"a quotation mark before the lead", "\"\xC3\xA4"},
        {"a line feed", "\n"},
        {"a carriage return", "\r\n"},
        {"a whole block of bytes of note",
         std::string(16, '\x84') + std::string(16, '"') + std::string(16, '\xC3') + std::string(16, '\r') + "\xB4\xE1"},
    };
    for (const std::string& filler : fillers) {
        std::string known;
        while (known.size() < 4096 + 256) known += filler;
        known.resize(4096 + 256 + 37);
        for (const Case& c : cases) {
            for (std::size_t at = 4096 - 8; at < 4096 + 192; ++at) {
                std::string text = known;
                text.replace(at, c.bytes.size(), c.bytes);
                const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
                ByteMarks bytewise;
                bytewise.feedAs(ScanForm::kBytewise, bytes, text.size());
                for (const ScanForm form : formsHere()) {
                    ByteMarks whole, parts;
                    whole.feedAs(form, bytes, text.size());
                    parts.feedAs(form, bytes, at + 1);
                    parts.feedAs(form, bytes + at + 1, text.size() - at - 1);
                    for (const ByteMarks* marks : {&whole, &parts}) {
                        for (const int32_t mode : {0, 3}) {
                            const Detection expected = bytewise.result(mode), d = marks->result(mode);
                            const std::string where = std::string(c.name) + " at " + std::to_string(at) + " after " +
                                                      testing::PrintToString(filler) + " form " +
                                                      std::to_string(int(form)) + (marks == &parts ? " in parts" : "");
                            ASSERT_EQ(std::memcmp(&d.scores, &expected.scores, sizeof d.scores), 0) << where;
                            ASSERT_EQ(d.fstyle, expected.fstyle) << where;
                            ASSERT_EQ(d.ostyle, expected.ostyle) << where;
                        }
                    }
                }
            }
        }
    }
}

TEST(DetectTest, PiecesOnThreadsMatchOneScan) {
    std::mt19937 random(5);
    const unsigned char alphabet[] = {'a', '"', 0xC3, 0x84, 0xE1, 0x9F, '\r'};
    std::string text(9 * 1024 * 1024 + 3, 'x');
    for (char& c : text)
        if (random() % 1000 == 0) c = static_cast<char>(alphabet[random() % sizeof alphabet]);
    ByteMarks one;
    one.feed(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    Detection a = one.result(3), b = detect(text, 3);
    EXPECT_EQ(std::memcmp(&a.scores, &b.scores, sizeof a.scores), 0);
    EXPECT_EQ(a.fstyle, b.fstyle);
}

TEST(DetectTest, LatexRewriting) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"\"a\"o\"u\"A\"O\"U\"s", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F"},
        {"90\"\xB7", "90\xC2\xB0"},
        {"\"\"a", "\"\"a"},  // the second quotation mark is skipped with the first
        {"x\"", "x\""},
        {"\"x\"a", "\"x\xC3\xA4"},
        {"\"a at the start", "\xC3\xA4 at the start"},
        // TeX's own accent command stays whole; after an escaped backslash
        // (TeX's line break) the quotation mark is the shorthand again.
        {"M\\\"archen {\\\"a} \\\"\"a", "M\\\"archen {\\\"a} \\\"\"a"},
        {"Zeile\\\\\"Ubung", "Zeile\\\\\xC3\x9C"
                             "bung"},
        {"\\\\\\\"a \\\\\\\\\"a", "\\\\\\\"a \\\\\\\\\xC3\xA4"},
        // BibTeX's quotation marks around a field value stay, the pairs inside are rewritten.
        {"@book{k,\n  publisher = \"Addison-Wesley\",\n", "@book{k,\n  publisher = \"Addison-Wesley\",\n"},
        {"{k, title = \"M\"archen\", author=\"Ost\"", "{k, title = \"M\xC3\xA4rchen\", author=\"Ost\""},
        {"@string{t =\n    \"Uber \"Ubungen\"}", "@string{t =\n    \"Uber \xC3\x9C"
                                                 "bungen\"}"},
        // Not after a field's name: the = of a macro, or of a formula.
        {"Die =\\cmidrule= \"uberspannt", "Die =\\cmidrule= \xC3\xBC"
                                          "berspannt"},
        {"\"Ahnlich ist a = \"o", "\xC3\x84hnlich ist a = \xC3\xB6"},
    };
    for (const Case& c : cases) {
        std::string bytes = c.in;
        const std::size_t pairs = RewriteLatex(bytes.data(), bytes.size());
        EXPECT_EQ(bytes, c.out) << c.in;
        std::size_t changed = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) changed += bytes[i] != c.in[i];
        EXPECT_EQ(2 * pairs, changed) << c.in;
    }
}

// Text that is valid UTF-8 is never read as an 8-bit set, whatever the
// scores say, nor as no set; every other decision stays as the scores make
// it, unless the letters find it no text in their set.
TEST(DetectTest, ValidUtf8OverridesAnEightBitDecision) {
    struct Case {
        const char* name;
        std::string bytes;
        int32_t mode;
        int32_t scored;  // what the scores alone decide
        int32_t ostyle;
        // clang-format off
    } cases[] = {
        {"quotes, dash, ellipsis, euro", "\xE2\x80\x9Egut\xE2\x80\x9C \xE2\x80\x93 \xE2\x80\xA6 5 \xE2\x82\xAC\n", 0,
         kCharsetTos, kCharsetUtf8},
        {"a four-byte emoji only", "ok \xF0\x9F\x98\x80", 0, kCharsetMac, kCharsetUtf8},
        {"a sequence cut off at the end", "\xE2\x80\x9Egut\xE2\x80", 0, kCharsetTos, kCharsetTos},
        {"overlong C0 80", "\xE2\x80\x9Ex\xC0\x80", 0, kCharsetTos, kCharsetTos},
        // Not UTF-8, and no text as TOS reads it ("ΓÇ\u00DFxαƒ┐"): the letters read it as Mac.
        {"overlong E0 9F BF", "\xE2\x80\x9Ex\xE0\x9F\xBF", 0, kCharsetTos, kCharsetMac},
        // Not UTF-8, and a capital inside a word as Mac reads it ("xÌ"): the letters read it as ANSI.
        {"a surrogate ED A0 80", "x\xED\xA0\x80", 0, kCharsetMac, kCharsetAnsi},
        {"a CESU-8 pair", "x\xED\xA0\xBD\xED\xB8\x80", 0, kCharsetTos, kCharsetAnsi},
        {"above U+10FFFF", "\xE2\x80\x9E\xF4\x90\x80\x80", 0, kCharsetTos, kCharsetTos},
        {"U+10FFFF itself", "\xE2\x80\x9E\xF4\x8F\xBF\xBF", 0, kCharsetTos, kCharsetUtf8},
        {"a lone continuation byte", "\xE2\x80\x9E \x84", 0, kCharsetTos, kCharsetTos},
        {"ASCII only", "plain text\n", 0, kCharsetNone, kCharsetNone},
        {"valid UTF-8 without a scored byte", "\xE2\x9C\x93 done", 0, kCharsetNone, kCharsetUtf8},
        {"LaTeX keeps its decision", "\"s\"a \xE2\x80\x9E", 3, kCharsetLatex, kCharsetLatex},
        {"8-bit ANSI text", "K\xE4se \xFC" "ber \xDF", 0, kCharsetAnsi, kCharsetAnsi},
    };
    // clang-format on
    for (const Case& c : cases) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        ByteMarks scan;
        scan.feed(bytes, c.bytes.size());
        const Detection scored = scan.result(c.mode), d = detect(c.bytes, c.mode);
        EXPECT_EQ(scored.ostyle, c.scored) << c.name;
        EXPECT_EQ(d.ostyle, c.ostyle) << c.name;
        EXPECT_EQ(d.utf8_check_decided, c.ostyle == kCharsetUtf8 && c.scored != kCharsetUtf8) << c.name;
        EXPECT_EQ(std::memcmp(&d.scores, &scored.scores, sizeof d.scores), 0) << c.name;
        // The check gives the same answer however the text is cut.
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            Utf8Check pieces;
            pieces.feed(bytes, cut);
            pieces.feed(bytes + cut, c.bytes.size() - cut);
            Detection split = scored;
            CompleteDecision(split, pieces, ReadLetters(bytes, c.bytes.size()));
            ASSERT_EQ(split.ostyle, c.ostyle) << c.name << " cut at " << cut;
        }
    }
}

// A large text is checked in pieces on several cores; a fault anywhere, at
// the cuts included, must show as in one pass.
TEST(DetectTest, Utf8CheckInPiecesMatchesOnePass) {
    std::string text;
    const char* words[] = {"\xCE\xA9 Ohm ", "\xE2\x80\x9Ezitiert\xE2\x80\x9C ", "\xF0\x9F\x98\x80 ", "plain ",
                           "\xE2\x82\xAC\n"};
    std::mt19937 random(9);
    while (text.size() < (std::size_t{33} << 20)) text += words[random() % 5];
    const std::size_t faults[] = {0, text.size() / 2, text.size() / 4, text.size() - 1};
    for (std::size_t at : faults) {
        std::string damaged = text;
        if (at > 0) damaged[at] = '\xFF';  // never in UTF-8
        Detection d = detect(damaged);
        Utf8Check one;
        one.feed(reinterpret_cast<const unsigned char*>(damaged.data()), damaged.size());
        EXPECT_EQ(one.passed(), at == 0) << at;
        EXPECT_EQ(d.utf8_check_decided, at == 0) << at;
        EXPECT_EQ(d.ostyle, at == 0 ? kCharsetUtf8 : kCharsetTos) << at;
    }
}

// Long ASCII stretches take the fast path; a sequence right after one, or a
// broken one deep inside, must still be seen.
TEST(DetectTest, Utf8CheckAcrossLongAsciiStretches) {
    std::string text(1000, 'a');
    text += "\xE2\x80\x9E";
    text += std::string(1001, 'b');
    Utf8Check good;
    good.feed(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    EXPECT_TRUE(good.passed());
    text[1500] = '\xBF';
    Utf8Check broken;
    broken.feed(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    EXPECT_FALSE(broken.passed());
    Utf8Check ascii;
    ascii.feed(reinterpret_cast<const unsigned char*>(text.data()), 1000);
    EXPECT_FALSE(ascii.passed()) << "no multi-byte sequence";
}

// Long texts are checked 64 bytes at a time; the answer must be that of the
// byte-wise check, for valid sequences of every length and for each kind of
// fault put anywhere (block starts and ends, and the last bytes, included),
// fed whole, in two parts split anywhere, and cut off at the end.
TEST(DetectTest, Utf8CheckInBlocksMatchesTheBytewiseCheck) {
    // The long ASCII stretch makes whole blocks of ASCII, also right after a cut sequence.
    const std::string valid[] = {std::string(70, 'x'),
                                 "a",
                                 "plain ",
                                 "\n",
                                 "\xC3\xA4",
                                 "\xDF\xBF",
                                 "\xC2\x80",
                                 "\xE2\x80\x9E",
                                 "\xE0\xA0\x80",
                                 "\xED\x9F\xBF",
                                 "\xEE\x80\x80",
                                 "\xEF\xBF\xBF",
                                 "\xF0\x90\x80\x80",
                                 "\xF4\x8F\xBF\xBF",
                                 "\xF3\xBF\xBF\xBF"};
    const std::string faults[] = {"\xC0\x80",
                                  "\xC1\xBF",
                                  "\xE0\x9F\xBF",
                                  "\xED\xA0\x80",
                                  "\xF0\x8F\xBF\xBF",
                                  "\xF4\x90\x80\x80",
                                  "\xF5\x80\x80\x80",
                                  "\xFF",
                                  "\x80",
                                  "\xBF\xBF",
                                  "\xC3",
                                  "\xE2\x82",
                                  "\xF0\x9F\x98",
                                  "\xC3\xC3\xA4",
                                  "\xE2\x28\xA1"};
    auto bytewise = [](const std::string& text) {
        Utf8Check check;
        for (char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            check.feed(&byte, 1);
        }
        return check;
    };
    // A sequence cut off at the very end of a block, then a block of ASCII.
    for (const std::string cut : {"\xC3", "\xE2\x82", "\xF0\x9F\x98"}) {
        std::string text(64 - cut.size(), 'x');
        text += cut + std::string(100, 'y');
        Utf8Check check;
        check.feed(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        EXPECT_FALSE(check.cutHere().passed()) << testing::PrintToString(cut);
    }
    std::mt19937 random(17);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const std::size_t length = 64 + random() % 400;
        while (text.size() < length) text += valid[random() % std::size(valid)];
        if (round % 4 != 0) {
            const std::string& fault = faults[random() % std::size(faults)];
            const std::size_t at = round % 8 == 1 ? text.size() : random() % text.size();
            text.insert(at, fault);
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        const Utf8Check expected = bytewise(text);
        const std::size_t split = random() % text.size();
        for (const ScanForm form : formsHere()) {
            Utf8Check whole;
            whole.feedAs(form, bytes, text.size());
            Utf8Check parts;
            parts.feedAs(form, bytes, split);
            parts.feedAs(form, bytes + split, text.size() - split);
            for (const Utf8Check* check : {&whole, &parts}) {
                ASSERT_EQ(check->passed(), expected.passed())
                    << testing::PrintToString(text) << " split " << split << " form " << int(form);
                ASSERT_EQ(check->cutHere().passed(), expected.cutHere().passed())
                    << testing::PrintToString(text) << " form " << int(form);
            }
        }
    }
}

// Each form of the check, with a sequence put at every place of two 64-byte
// blocks and the byte-wise rest after them: across each block end, cut off
// by it, and at the text's very end.
TEST(DetectTest, Utf8CheckFormsAgreeAtEveryPlaceInABlock) {
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"two bytes", "\xC3\xA4", true},
        {"lowest two-byte", "\xC2\x80", true},
        {"three bytes", "\xE2\x80\x9E", true},
        {"lowest three-byte", "\xE0\xA0\x80", true},
        {"last before the surrogates", "\xED\x9F\xBF", true},
        {"first after the surrogates", "\xEE\x80\x80", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"lowest four-byte", "\xF0\x90\x80\x80", true},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
        {"overlong two-byte C0", "\xC0\xAF", false},
        {"overlong two-byte C1", "\xC1\xBF", false},
        {"overlong three-byte", "\xE0\x9F\xBF", false},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", false},
        {"first surrogate", "\xED\xA0\x80", false},
        {"last surrogate", "\xED\xBF\xBF", false},
        {"U+110000", "\xF4\x90\x80\x80", false},
        {"lead F5", "\xF5\x80\x80\x80", false},
        {"byte FF", "\xFF", false},
        {"lone continuation", "\x80", false},
        {"continuation after a whole sequence", "\xC3\xA4\xA4", false},
        {"two-byte lead cut off", "\xC3", false},
        {"three-byte lead cut off", "\xE2\x80", false},
        {"four-byte lead cut off", "\xF0\x9F\x98", false},
        {"lead then a lead", "\xE2\xC3\xA4", false},
        {"lead then ASCII", "\xF0\x9F(\x80", false},
    };
    for (const Case& c : cases) {
        for (std::size_t at = 0; at + c.bytes.size() <= 160; ++at) {
            // A valid sequence, so that a text without the fault passes:
            // first, or after blocks of ASCII, which the wider forms pass by.
            for (const bool validFirst : {true, false}) {
                std::string text = "\xCE\xA9" + std::string(158, 'x');
                if (at < 2 || !validFirst) text = std::string(160, 'x') + "\xCE\xA9";
                text.replace(at, c.bytes.size(), c.bytes);
                for (const bool endsThere : {false, true}) {
                    const std::string checked = endsThere ? text.substr(0, at + c.bytes.size()) : text;
                    const auto* bytes = reinterpret_cast<const unsigned char*>(checked.data());
                    for (const ScanForm form : formsHere()) {
                        Utf8Check check;
                        check.feedAs(form, bytes, checked.size());
                        const bool multibyte = c.valid || checked.find("\xCE\xA9") != std::string::npos;
                        EXPECT_EQ(check.passed(), c.valid && multibyte)
                            << c.name << " at " << at << (endsThere ? " ending there" : "") << " form " << int(form);
                    }
                }
            }
        }
    }
}

TEST(DetectTest, DiagnosticLine) {
    test::CapturedStream out;
    PrintDetection(detect("\x84\r\n"), Diagnostics(out.stream()));
    EXPECT_EQ(out.text(), "\n tos:'1' be:'0' pc:'1' latex:'0' ansi:'0' mac.'0' - fsys:Dos - scores");
    test::CapturedStream checked;
    PrintDetection(detect("\xE2\x80\x9Egut\xE2\x80\x9C\n"), Diagnostics(checked.stream()));
    EXPECT_EQ(checked.text(), "\n tos:'64' be:'0' pc:'0' latex:'0' ansi:'0' mac.'8' - fsys:Be - valid UTF-8 - scores");
    test::CapturedStream judged;
    PrintDetection(detect("caf\xE9 cr\xE8me\n"), Diagnostics(judged.stream()));
    EXPECT_EQ(judged.text(), "\n tos:'0' be:'0' pc:'0' latex:'0' ansi:'0' mac.'0' - fsys:Be - letters");
}

}  // namespace
}  // namespace glyfto
