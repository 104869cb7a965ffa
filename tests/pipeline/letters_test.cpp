// The second judgement on real-looking texts of the Western European
// languages, in the sets they were written in: each is converted to the
// text iconv reads from its bytes, and the German texts the scores were made
// for decide as the scores say.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "pipeline/detect/letters.h"
#include "pipeline/detect/text_decision.h"
#include "pipeline/run/run.h"
#include "support/tables.h"

namespace glyfto {
namespace {

// text (UTF-8) in charset, as iconv writes it; empty when it cannot.
std::string inCharset(const std::string& text, const char* charset) {
    iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out(text.size() * 4, '\0');
    char* in = const_cast<char*>(text.data());
    char* to = out.data();
    std::size_t inLeft = text.size(), outLeft = out.size();
    const std::size_t rc = iconv(cd, &in, &inLeft, &to, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) return {};
    out.resize(out.size() - outLeft);
    return out;
}

Detection detect(const std::string& bytes) {
    return DetectText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), kModeUtf8);
}

// The bytes as the run converts them from ostyle in the default mode.
std::string converted(const std::string& bytes, int32_t ostyle) {
    Options options;
    RunConfig config;
    config.options = &options;
    Detection detection = detect(bytes);
    detection.ostyle = ostyle;
    Table table;
    BuildTable(table, detection, config);
    return test::PlainReading(table, bytes);
}

struct Text {
    const char* name;
    const char* utf8;
    const char* charset;  // for iconv
    int32_t ostyle;       // the set detection gives
    int32_t exact;        // the exact set that reads it as iconv does, where the preset cannot
};

// clang-format off
const Text kTexts[] = {
    {"French", "Le caf\u00E9 est pr\u00EAt, la cr\u00E8me aussi. Voil\u00E0 le gar\u00E7on \u00E0 la fen\u00EAtre.\n",
     "ISO-8859-1", kCharsetAnsi, kCharsetAnsi},
    {"Spanish", "\u00BFD\u00F3nde est\u00E1 la gu\u00EDa? El ni\u00F1o pidi\u00F3 un caf\u00E9 en la ma\u00F1ana.\n",
     "ISO-8859-1", kCharsetAnsi, kCharsetAnsi},
    {"Portuguese", "As na\u00E7\u00F5es n\u00E3o s\u00E3o iguais: a informa\u00E7\u00E3o est\u00E1 na p\u00E1gina.\n",
     "ISO-8859-1", kCharsetAnsi, kCharsetAnsi},
    {"Italian", "Perch\u00E9 la citt\u00E0 \u00E8 bella? Per\u00F2 non lo so, e cos\u00EC sia.\n",
     "ISO-8859-1", kCharsetAnsi, kCharsetAnsi},
    {"Norwegian", "Kj\u00F8p og salg av b\u00E5ter p\u00E5 \u00F8ya, s\u00E6rlig om v\u00E5ren.\n",
     "ISO-8859-1", kCharsetAnsi, kCharsetAnsi},
    {"Danish", "K\u00F8benhavn er en by i Danmark; \u00E6bler og \u00F8l p\u00E5 bordet.\n",
     "ISO-8859-1", kCharsetAnsi, kCharsetAnsi},
    {"Swedish", "V\u00E4lkommen till G\u00F6teborg! H\u00E4r \u00E4r b\u00E5de sj\u00F6 och \u00E5.\n",
     "ISO-8859-1", kCharsetAnsi, kCharsetAnsi},
    {"Dutch", "Na\u00EFef gedrag in Belgi\u00EB: de ru\u00EFne van het caf\u00E9 bij de zee.\n",
     "ISO-8859-1", kCharsetAnsi, kCharsetAnsi},
    {"Icelandic", "\u00DEa\u00F0 er gott a\u00F0 vera h\u00E9r; \u00FEetta er b\u00F3kin m\u00EDn.\n",
     "ISO-8859-1", kCharsetAnsi, kCharsetAnsi},
    {"Latin-1 acute accent as apostrophe", "Don\u00B4t touch it, it\u00B4s mine.\n",
     "ISO-8859-1", kCharsetAnsi, kCharsetAnsi},
    // É is 83 on the Mac, which the scores take for Windows, where á (87) reads ‡ between letters.
    {"Spanish on the Mac", "\u00C9ste es el d\u00EDa m\u00E1s \u00FAtil del a\u00F1o, seg\u00FAn Ram\u00F3n.\n",
     "MACINTOSH", kCharsetMac, kCharsetMac},
    {"Mac Pascal header", "{ Copyright \u00A9 1985-2005 by Apple Computer, Inc. Caf\u00E9 r\u00E9sum\u00E9 }\r",
     "MACINTOSH", kCharsetMac, kCharsetMac},
    {"cp437 frame with umlauts", "\u250C\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2510\r\n"
                                 "\u2502 Gr\u00F6\u00DFe \u2502\r\n\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2518\r\n",
     "CP437", kCharsetPc, kCharsetPc},
    // cp850 has cp437's letters from 80 to A5, which TOS reads alike: with no German word, PC.
    {"cp850 French", "Une \u00E9l\u00E8ve fran\u00E7aise \u00E0 l'\u00E9cole, tr\u00E8s d\u00E9j\u00E0 vu.\r\n",
     "CP850", kCharsetPc, kCharsetPc},
    // Its ã (C6) is box drawing in cp437 and no letter in the other sets: no set, and --from cp850.
    {"cp850 Portuguese", "S\u00E3o Jo\u00E3o, na\u00E7\u00E3o e cora\u00E7\u00E3o.\r\n",
     "CP850", kCharsetNone, kCharsetCp850},
    {"Latin-1 no-break spaces between words", "Voil\u00E0 le num\u00E9ro\u00A0deux et le\u00A0caf\u00E9.\n",
     "ISO-8859-1", kCharsetAnsi, kCharsetAnsi},
    // TOS reads ° (B0) as ã, a small letter before a capital.
    {"Latin-1 degrees", "Temperature: 25 \u00B0C at noon.\n", "ISO-8859-1", kCharsetAnsi, kCharsetAnsi},
    // The Mac reads « » as an acute accent and an ordinal standing alone.
    {"French quotation marks", "\u00AB Bonjour \u00BB, dit-il.\n", "ISO-8859-1", kCharsetAnsi, kCharsetAnsi},
    {"a French menu path", "Menu: Fichier \u00BB Ouvrir\n", "ISO-8859-1", kCharsetAnsi, kCharsetAnsi},
    // Quotation marks at the edge of a word, which the Mac reads as ´ and ª, TOS as other signs.
    {"guillemets around words", "here \u00ABThis work\u00BB, status \u00ABmaintained\u00BB.\n", "ISO-8859-1",
     kCharsetAnsi, kCharsetAnsi},
    {"guillemets the German way", "report \u00BBMaximum line size exceeded\u00AB and quit\n", "ISO-8859-1",
     kCharsetAnsi, kCharsetAnsi},
    // ispell's affix rules glue a small letter to capitals after a hyphen.
    {"Portuguese affix rules of ispell",
     "# Arquivo affix do dicion\u00E1rio portugu\u00EAs\nflag *R:\n    \u00F4 R > -\u00F4R,ONDO\n"
     "    \u00F4 R > -\u00F4R,OSTO\n    \u00EA S > -\u00EAS,ESES\n",
     "ISO-8859-1", kCharsetAnsi, kCharsetAnsi},
    // The Mac reads ∞ there, cp437 a block.
    {"degrees after a number", "allows 360\u00B0 movement\n", "ISO-8859-1", kCharsetAnsi, kCharsetAnsi},
    {"Catalan", "La col\u00B7lecci\u00F3 d'Apol\u00B7linar \u00E9s a l'illa, tol\u00B7le-ho.\n",
     "ISO-8859-1", kCharsetAnsi, kCharsetAnsi},
    // The Mac reads Í as Õ and Ñ as an em dash.
    {"Spanish in capitals", "% HAY VARIOS T\u00CDTULOS; LA LETRA M\\'AS PEQUE\u00D1A.\n",
     "ISO-8859-1", kCharsetAnsi, kCharsetAnsi},
    // ispell's affix rules put small letters before capitals after a comma or in brackets.
    {"French affix rules of ispell",
     "# Fichier d'affixes pour le fran\u00E7ais\n\tI E R S\t>\t-ERS,\u00E8RENT\n\t[^\u00E9S] E\t>\tS\n",
     "ISO-8859-1", kCharsetAnsi, kCharsetAnsi},
    {"a list of German letters", "Umlaute wie \u00E4\u00F6\u00FC\u00C4\u00D6\u00DC\u00DF, sagt J\u00FCrgen.\n",
     "ISO-8859-1", kCharsetAnsi, kCharsetAnsi},
    {"a fraction after a number", "Il faut 1\u00BD litre d'eau fra\u00EEche.\n", "ISO-8859-1", kCharsetAnsi,
     kCharsetAnsi},
    {"latin9 with the euro sign", "Le d\u00E9jeuner co\u00FBte 12 \u20AC au caf\u00E9.\n",
     "ISO-8859-15", kCharsetAnsi, kCharsetLatin9},
    {"cp1252 curly quotes", "Il a dit \u201Cvoil\u00E0\u201D et c\u2019est tout.\r\n",
     "WINDOWS-1252", kCharsetAnsi, kCharsetCp1252},
};
// clang-format on

// The line ends the run makes of the text's own.
std::string withLineFeeds(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

TEST(LettersTest, EachLanguageInItsSetGivesTheSetAndItsText) {
    for (const Text& t : kTexts) {
        SCOPED_TRACE(t.name);
        const std::string bytes = inCharset(t.utf8, t.charset);
        ASSERT_FALSE(bytes.empty()) << "iconv cannot write it in " << t.charset;
        const Detection d = detect(bytes);
        EXPECT_EQ(d.ostyle, t.ostyle) << CharsetName(d.ostyle);
        // The detected set's preset where it reads the text as the standard
        // set does, else the exact set, as --from gives it.
        EXPECT_EQ(converted(bytes, t.exact), withLineFeeds(t.utf8));
        if (t.exact == t.ostyle) {
            EXPECT_EQ(d.misread, 0);
        }
    }
}

// The cases the scores were made for keep their decision, and it is theirs.
TEST(LettersTest, GermanTextsDecideAsTheScoresSay) {
    struct German {
        const char* charset;
        int32_t ostyle;
    } sets[] = {{"CP437", kCharsetTos}, {"MACINTOSH", kCharsetMac}, {"ISO-8859-1", kCharsetAnsi}};
    const char* texts[] = {
        "Sehr geehrte Damen und Herren, wir m\u00F6chten Ihnen f\u00FCr Ihre Gr\u00FC\u00DFe danken.\n",
        "\u00C4rger \u00FCber \u00D6l und \u00DCbung: sch\u00F6ne M\u00E4dchen lesen B\u00FCcher.\n",
        "Die Stra\u00DFe ist gro\u00DF, das Haus ist wei\u00DF, und wir h\u00E4tten gern mehr Zeit.\n",
    };
    for (const German& set : sets) {
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(set.charset) + ": " + text);
            const std::string bytes = inCharset(text, set.charset);
            const Detection d = detect(bytes);
            ByteMarks marks;
            marks.feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            const int32_t scored = marks.result(kModeUtf8).ostyle;
            EXPECT_EQ(d.ostyle, scored);
            EXPECT_EQ(d.judgement, Judgement::kScores);
            EXPECT_EQ(d.misread, 0);
            // ß as E1 lifts cp437 text to PC, otherwise TOS wins the tie.
            const bool pcByItsSharpS = set.ostyle == kCharsetTos && bytes.find('\xE1') != std::string::npos;
            EXPECT_EQ(d.ostyle, pcByItsSharpS ? kCharsetPc : set.ostyle);
        }
    }
}

// Where two sets read a short text about as well, the bytes they read apart
// are warned about whichever decided; where the text shows its set, nothing.
// Frames and formulas show cp437 where the scores saw Windows letters.
TEST(LettersTest, ShortTextsDecideOrAreWarnedAbout) {
    struct Case {
        const char* name;
        std::string bytes;
        int32_t ostyle;
        int64_t misread;
    } cases[] = {
        // ’ in Windows, í on the Mac: both read a word.
        {"an apostrophe of Windows or a Mac letter", "the field\x92s value is set\n", kCharsetAnsi, 1},
        // The only letter Windows reads in a word is a rare capital.
        {"a rare capital where the Mac reads a no-break space",
         "UInt32; {\xCA"
         "also on 64 bit}\n",
         kCharsetAnsi, 1},
        // ö is German and î is not: the scores' letters decide the tie.
        {"a German umlaut that the Mac reads as another letter", "ob sie k\x94nnten, ist offen\n", kCharsetTos, 0},
        // é é against two capitals before a lower-case letter; TOS reads them alike, so PC.
        {"Dutch accents that the Mac reads as capitals", "voor \x82\x82n dimensie\r\n", kCharsetPc, 0},
        // Capitals alone read as well as the Mac's signs; the name, é in a word, breaks the tie.
        {"a phonetic table of aspell",
         "#   Copyright (C) 2000 R\xE9mi Vanicat\n#   Vanicat R\xE9mi may be reached\n\xC2                  A\n"
         "\xC0                  A\n\xC7                  S\n\xC8                  E\n\xC9                  E\n",
         kCharsetAnsi, 0},
        // The Mac reads Spanish ¿ (BF) as ø, a small letter before a capital.
        {"a Spanish question in TeX", "\\section{\xBFQu\\'e son \\TeX{} y \\LaTeX?}\n", kCharsetAnsi, 0},
        // Windows reads the Apple logo (F0) as ð, a small letter before a capital.
        {"the Apple logo in a Mac Pascal header",
         "  Copyright:  \xA9 1993-2011 by Apple\r  { Must contain '\xF0Mac'.}\r", kCharsetMac, 0},
        // ´ (B4) speaks for UTF-8 to the scores, but no byte pair is UTF-8: as good as no set.
        {"a Latin-1 keymap that the scores take for UTF-8",
         "`A\t\xC0\n\xB4"
         "A\t\xC1\n`E\t\xC8\n\xB4"
         "E\t\xC9\n`a\t\xE0\n`e\t\xE8\n\xB4"
         "e\t\xE9\n",
         kCharsetAnsi, 0},
        // Letters standing alone, where cp437 reads corners and tees alone.
        {"a list of Latin-1 letters",
         "# Latin-1: \xC0 \xC1 \xC2 \xC3 \xC4 \xC5 \xC6 \xC7 \xC8 \xC9\n# \xE0 \xE1 \xE2 \xE3 \xE4 \xE5 \xE6 \xE7 \xE8 "
         "\xE9\n",
         kCharsetAnsi, 0},
        // à between digits: no set reads it as text, and each reads another character.
        {"a letter between digits", "'files (1\x85" "9) with your own'\r\n", kCharsetMac, 1},
        // cp437's "à la" (85), which the Mac, as the scores say, reads as "Ö la": no word either way.
        {"a word of one letter that the Mac reads as a capital", "% \\voorkeur \x85 la \\blanko\n", kCharsetMac, 1},
        // The euro sign of latin9 and cp1252, which the ANSI preset writes as ¤ and as a control.
        {"latin9's euro sign", "Le prix: 12 \xA4 au caf\xE9.\n", kCharsetAnsi, 1},
        {"cp1252's euro sign", "Le prix: 12 \x80 au caf\xE9.\n", kCharsetAnsi, 1},
        // latin9's œ (BD), which Latin-1 reads as ½ touching a letter.
        {"latin9's oe at the start of a word", "Le th\xE9\xE2tre met en \xBDuvre la pi\xE8" "ce.\n", kCharsetAnsi, 1},
        // cp1252's em dashes (97) between blanks, which the Mac reads as a word "ó", cp437 as "ù".
        {"em dashes of cp1252 between blanks",
         "  'drag the offset control \x97 it simply adds'#13 +\r\n  'perfect \x97 the thickness'#13 +\r\n",
         kCharsetMac, 2},
        // The acute accent of Latin-1 in "don´t" is latin9's Ž, yet a joiner.
        {"a Latin-1 acute accent as apostrophe", "Don\xB4t touch it, it\xB4s mine.\n", kCharsetAnsi, 0},
        // A capital after a letter of another language is no list of letters: an emoji
        // of UTF-8 as the Mac reads it, "üòÄ", reads as no text, and all five bytes are doubtful.
        {"letters of two languages", "ok \xF0\x9F\x98\x80 done \xFF\n", kCharsetMac, 5},
        // Every set reads a sign there, and no set a word.
        {"a copyright sign", "Copyright:  \xA9 1996-2008 Apple\r", kCharsetMac, 0},
        {"a dash of the Mac that Windows reads as a rare capital",
         "UTF-16\xD0"
         "encoded text\r",
         kCharsetMac, 0},
        // cp437's squares, which Windows reads as the rare ý.
        {"a cp437 formula", "writeln('x\xFD + y\xFD = 2');\r\n", kCharsetPc, 0},
        // Corners and lines, which Windows reads as capitals (Ä is C4).
        {"a cp437 frame in a string", "Frame := ('\xDA\xC4\xBF','\xC0\xC4\xD9');\r\n", kCharsetPc, 0},
        // Lines that end at their labels, which Windows reads as Ä after a lower-case letter.
        {"a cp437 diagram with labels", "Normal Text\xC4\xC4\xC4\xD9    \xB3\r\nOther\xC4\xC4\xC4\xC4\xD9\r\n",
         kCharsetPc, 0},
        // A cp437 block under a heading, which Windows reads as a run of ß: no German word.
        {"a cp437 block that Windows reads as a run of sharp s",
         "{ TStatus palette\r\n\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF}\r\n\xC9\xCD\xCD\xCD\xD1\xCD\xCD\xBB\r\n", kCharsetPc,
         0},
        // The scores see UTF-8 in C2 (a cp437 tee).
        {"a cp437 tee that the scores take for UTF-8", "Middle = ' \xC3\xC4\xC2';\r\n", kCharsetPc, 0},
        // German letters beside each other are a list of them, whatever cp437 reads in them.
        {"German letters that cp437 reads as blocks and signs", "Umlaute: \xC4\xD6\xDC \xE4\xF6\xFC \xDF\n",
         kCharsetAnsi, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Detection d = detect(c.bytes);
        EXPECT_EQ(d.ostyle, c.ostyle) << CharsetName(d.ostyle);
        EXPECT_EQ(d.misread, c.misread);
    }
}

// Valid UTF-8 in other languages is UTF-8, however little the scores saw,
// and exports as UTF-8 does (the export knows the German letters).
TEST(LettersTest, ValidUtf8InOtherLanguagesIsUtf8) {
    const std::string spanish = "Gu\u00EDa del usuario: el ni\u00F1o est\u00E1 aqu\u00ED, dice M\u00FCller.\n";
    const Detection d = detect(spanish);
    EXPECT_EQ(d.ostyle, kCharsetUtf8);
    EXPECT_EQ(d.misread, 0);
    EXPECT_EQ(d.invalid_utf8, 0);
    Options options;
    options.pop_ind = kModeAnsi;
    RunConfig config;
    config.options = &options;
    config.exports = &kExportStage;
    EXPECT_EQ(LooksMisread(d, 0, config), 0);
    Table table;
    BuildTable(table, d, config);
    const std::string exported = test::PlainReading(table, spanish);
    EXPECT_NE(exported.find("M\xFCller.\r\n"), std::string::npos) << exported;
}

// A text is read piece by piece as it arrives; where it is cut does not matter.
TEST(LettersTest, PiecesReadAsTheWhole) {
    // Words, a byte pair of UTF-8, ¤, quotation marks and a frame: every count has something to count.
    const std::string bytes =
        inCharset(kTexts[4].utf8, "ISO-8859-1") + "\xC3\xA9 12 \xA4 \xABx\xBB 25 \xE3" "C \xDA\xC4\xBF \xF8";
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const LetterReading whole = ReadLetters(data, bytes.size());
    EXPECT_GT(whole.utf8Pairs, 0);
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        LetterCount pieces;
        pieces.feed(data, cut);
        pieces.feed(data + cut, bytes.size() - cut);
        const LetterReading read = pieces.reading();
        // The reading holds counts only, so the two must be the same to the byte.
        ASSERT_EQ(std::memcmp(&read, &whole, sizeof read), 0) << "cut at " << cut;
    }
}

}  // namespace
}  // namespace glyfto
