#include "pipeline/detect/letters.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/mt.h"
#include "presets/cp437.h"
#include "presets/utf8_text.h"

namespace glyfto {

namespace {

// What a character is in running text.
enum Kind : uint8_t {
    kNeutral,    // ASCII that is no letter: blanks, digits, punctuation
    kLower,      // a lower-case letter of the Western European languages
    kUpper,      // a capital of them
    kRareLower,  // one that few words have: ì ý ÿ ð þ œ
    kRareUpper,  // a capital that few words begin with
    kJoiner,     // ’ ‘ ´ – —: may stand between letters, as in "don’t"
    kSign,       // a sign of running text: © § … and the like
    kQuote,      // « » ‹ › “ ” „: at the edge of a word
    kCurrency,   // ¤, which texts hardly use: latin9 writes € there
    kSpace,      // the no-break space: binds two words, so it may stand between letters
    kOrdinal,    // ª º: after a number or a letter, as in 2ª, nº
    kFigure,     // ° ² ³ ¹ ½ ¼ ¾: beside a number or after a letter, as in 90°, x²
    kSymbol,     // Greek letters and maths signs: beside a word, not in it
    kBox,        // box drawing and blocks
    kControl,    // a control of 80 to 9F, which the ANSI preset writes for €: no text
    kStrange,    // anything else: modifier letters, ligatures
};

bool isLetter(Kind k) { return k == kLower || k == kUpper || k == kRareLower || k == kRareUpper; }
bool isCapital(Kind k) { return k == kUpper || k == kRareUpper; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isGerman(char32_t ch) { return ch == 0xE4 || ch == 0xF6 || ch == 0xFC || ch == 0xDF; }
bool isGermanLetter(char32_t ch) { return isGerman(ch) || ch == 0xC4 || ch == 0xD6 || ch == 0xDC; }
bool isLoneBox(char32_t ch) { return ch == 0x2500 || ch == 0x2502 || ch == 0x2550 || ch == 0x2551 || ch >= 0x2580; }
bool isAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool isDash(char32_t ch) { return ch == 0x2013 || ch == 0x2014; }

// The letters above 7F of the languages that used these sets, each in both
// cases: a run of letters of one of them is a list of its letters.
bool ofOneLanguage(char32_t a, char32_t b) {
    static constexpr std::u32string_view kAlphabets[] = {
        U"äöüßÄÖÜ",                                              // German
        U"àâæçéèêëîïôœùûüÿÀÂÆÇÉÈÊËÎÏÔŒÙÛÜŸ",                      // French
        U"áéíñóúüÁÉÍÑÓÚÜ",                                        // Spanish
        U"àáâãçéêíóôõúÀÁÂÃÇÉÊÍÓÔÕÚ",                              // Portuguese
        U"àèéìíòóùÀÈÉÌÍÒÓÙ",                                      // Italian
        U"åäæöøÅÄÆÖØ",                                            // Danish, Norwegian, Swedish
    };
    for (std::u32string_view alphabet : kAlphabets)
        if (alphabet.find(a) != alphabet.npos && alphabet.find(b) != alphabet.npos) return true;
    return false;
}

Kind kindOf(char32_t ch) {
    if (ch >= 'a' && ch <= 'z') return kLower;
    if (ch >= 'A' && ch <= 'Z') return kUpper;
    if (ch < 0x80) return kNeutral;
    static constexpr char32_t kRareLowers[] = {0xEC, 0xF0, 0xFD, 0xFE, 0xFF, 0x0153};
    static constexpr char32_t kCommonUppers[] = {0xC0, 0xC4, 0xC5, 0xC6, 0xC7, 0xC9, 0xD1, 0xD6, 0xD8, 0xDC};
    for (char32_t rare : kRareLowers)
        if (ch == rare) return kRareLower;
    if (ch >= 0xDF && ch <= 0xFF && ch != 0xF7) return kLower;
    if ((ch >= 0xC0 && ch <= 0xDE && ch != 0xD7) || ch == 0x0152 || ch == 0x0178) {
        for (char32_t common : kCommonUppers)
            if (ch == common) return kUpper;
        return kRareUpper;
    }
    if (ch == 0x2018 || ch == 0x2019 || ch == 0x00B4 || ch == 0x2013 || ch == 0x2014) return kJoiner;
    if (ch == 0xB0 || ch == 0xB2 || ch == 0xB3 || ch == 0xB9 || (ch >= 0xBC && ch <= 0xBE)) return kFigure;
    if (ch == 0xAB || ch == 0xBB || ch == 0x2039 || ch == 0x203A || (ch >= 0x201C && ch <= 0x201E)) return kQuote;
    if (ch == 0xA4) return kCurrency;
    if (ch == 0xA0) return kSpace;
    if (ch == 0xAA || ch == 0xBA) return kOrdinal;
    if ((ch >= 0xA0 && ch <= 0xBF) || ch == 0xD7 || ch == 0xF7 || (ch >= 0x2015 && ch <= 0x2026) || ch == 0x2030 ||
        ch == 0x20AC || ch == 0x2122 || ch == 0xF8FF)  // F8FF: the Apple logo
        return kSign;
    if ((ch >= 0x0391 && ch <= 0x03C9) || (ch >= 0x2190 && ch <= 0x23FF) || ch == 0x207F || ch == 0x0192 ||
        ch == 0x266A)
        return kSymbol;
    if (ch >= 0x2500 && ch <= 0x25A0) return kBox;
    if (ch >= 0x80 && ch <= 0x9F) return kControl;
    return kStrange;
}

// The one character that a table entry's UTF-8 text writes, or 0.
char32_t characterOf(const char* text) {
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    const std::size_t n = std::strlen(text);
    if (n == 2 && (t[0] & 0xE0) == 0xC0) return char32_t(t[0] & 0x1F) << 6 | (t[1] & 0x3F);
    if (n == 3 && (t[0] & 0xF0) == 0xE0)
        return char32_t(t[0] & 0x0F) << 12 | char32_t(t[1] & 0x3F) << 6 | (t[2] & 0x3F);
    if (n == 1 && t[0] < 0x80) return t[0];
    return 0;
}

// Every byte as each set reads it: as its own preset writes it, so that the
// judgement reads what the conversion will write, and where the preset leaves
// a byte as it is, as the standard set it stems from has it (the Mac's
// no-break space, Windows' quotation marks). TOS has no such standard.
struct Readings {
    Kind kind[kLetterSets][256];
    bool leftAsItIs[kLetterSets][256];
    char32_t character[kLetterSets][256];  // what the set writes; a byte left as it is: itself above FFFF
    char32_t reads[kLetterSets][256];      // what it is read as: a byte left as it is as the standard set has it

    Readings() {
        Table cp437;
        cp437[0].Clear(Options{}, Diagnostics());
        setFromPage(cp437, kCp437, 0x80, 0xFF);
        struct Source {
            void (mt::*preset)();
            void (mt::*standard)();  // null: cp437
        };
        const Source sources[kLetterSets] = {{&mt::SetTos, &mt::SetTos},
                                             {&mt::SetPc, nullptr},
                                             {&mt::SetMac, &mt::SetMacRoman},
                                             {&mt::SetAnsi, &mt::SetCp1252}};
        for (int set = 0; set < kLetterSets; ++set) {
            const Source& source = sources[set];
            Table written, standard;
            written[0].Clear(Options{}, Diagnostics());
            (written[0].*(source.preset))();
            standard[0].Clear(Options{}, Diagnostics());
            if (source.standard != nullptr) (standard[0].*(source.standard))();
            const mt* fallback = source.standard != nullptr ? standard : cp437;
            for (int b = 0; b < 256; ++b) {
                const char* text = written[b].text();
                leftAsItIs[set][b] = b >= 0x80 && static_cast<unsigned char>(text[0]) == b && text[1] == '\0';
                if (leftAsItIs[set][b]) text = fallback[b].text();
                const char32_t ch = b < 0x80 ? static_cast<char32_t>(b) : characterOf(text);
                reads[set][b] = ch;
                kind[set][b] = b >= 0x80 && ch == 0 ? kStrange : kindOf(ch);
                character[set][b] =
                    leftAsItIs[set][b] ? 0x10000 + static_cast<char32_t>(b) : characterOf(written[b].text());
            }
        }
    }
};

const Readings& readings() {
    static const Readings kReadings;
    return kReadings;
}

constexpr int kMisread = -3;

// What one byte above 7F scores as a set reads it, by what it reads the
// bytes on either side as. A letter counts as part of a word beside an ASCII
// letter; a letter inside a run of the same byte (a frame) is no word.
int scoreOf(unsigned char byte, char32_t ch, Kind self, unsigned char before, char32_t chBefore, Kind kindBefore,
            unsigned char after, char32_t chAfter, Kind kindAfter) {
    const bool inRun = before == byte && after == byte;
    const bool letterBefore = isLetter(kindBefore), letterAfter = isLetter(kindAfter);
    switch (self) {
        case kLower:
        case kUpper:
        case kRareLower:
        case kRareUpper: {
            if (inRun) return 0;
            const bool capital = isCapital(self);
            // A capital inside a word, but not in a list of one language's
            // letters ("äöüÄÖÜß").
            if (capital && (kindBefore == kLower || kindBefore == kRareLower) &&
                !(before >= 0x80 && ofOneLanguage(chBefore, ch)))
                return -4;
            // Nor a small letter that begins a word before a capital ("25 ãC",
            // the Mac's "øQué" for "¿Qué"), but ß, which has none, in a word of
            // capitals, and a letter in the rules of ispell's affixes, which
            // write "-ôR", "-ERS,èRE", "[^éS]".
            const bool affixRule = before == '-' || before == ',' || before == '[' || before == '^';
            if (!capital && ch != 0xDF && !letterBefore && !affixRule &&
                isCapital(kindAfter))
                return -4;
            const bool common = self == kLower || self == kUpper;
            // Beside a letter of its own language above 7F it is in a word
            // ("ção") or in a list of the language's letters ("äöüÄÖÜß").
            const bool ofItsLanguage = (before >= 0x80 && letterBefore && ofOneLanguage(chBefore, ch)) ||
                                       (after >= 0x80 && letterAfter && ofOneLanguage(ch, chAfter));
            if (isAsciiLetter(before) || isAsciiLetter(after) || ofItsLanguage) return common ? 2 : 1;
            if (letterBefore || letterAfter) return 0;
            // A word of its own, "à", but not one beside a number.
            const bool digit = isDigit(before) || isDigit(after);
            return common && !digit ? 1 : 0;
        }
        case kJoiner:
            // No word of capitals has an em dash in it: the Mac's "PEQUE—A" for "PEQUEÑA".
            if (ch == 0x2014 && isCapital(kindBefore) && isCapital(kindAfter)) return kMisread;
            if (letterBefore && letterAfter) return 2;
            // An acute accent alone is no apostrophe: the Mac's « read as Windows.
            return ch == 0xB4 && !letterBefore && !letterAfter ? 0 : 1;
        case kOrdinal: return isDigit(before) || letterBefore ? 1 : 0;
        case kSign:
            // Catalan's punt volat binds two l: "col·lecció".
            if (ch == 0xB7 && (before | 0x20) == 'l' && (after | 0x20) == 'l') return 2;
            return letterBefore && letterAfter ? kMisread : 1;
        case kQuote:
            if (letterBefore && letterAfter) return kMisread;
            return letterBefore || letterAfter ? 2 : 1;
        case kCurrency: return 0;
        case kSpace: return 1;
        case kFigure:
            if (letterBefore && letterAfter) return kMisread;
            // A fraction after a number is one ("1½"); touching a letter, where
            // Latin-1 has it, it is latin9's Œ œ Ÿ read as Latin-1 ("½uvre"),
            // while cp437's ½ n stays a formula.
            if (byte >= 0xBC && byte <= 0xBE && ch == byte && !isDigit(before) && (letterBefore || letterAfter))
                return kMisread;
            return isDigit(before) || isDigit(after) || (isAsciiLetter(before) && !letterAfter) ? 2 : 1;
        case kSymbol: return letterBefore || letterAfter ? kMisread : 1;
        case kBox:
            // A line that ends at a label ("Text───┘") is part of a frame.
            if (letterBefore && letterAfter) return kMisread;
            if (letterBefore || letterAfter) return kindBefore == kBox || kindAfter == kBox ? 1 : kMisread;
            // A frame: a corner beside a line; a run of one sign may be a dash.
            if ((kindBefore == kBox && before != byte) || (kindAfter == kBox && after != byte)) return 2;
            // Alone, a line (a dash, a table's column) or a block, but no corner or tee.
            return kindBefore == kBox || kindAfter == kBox || isLoneBox(ch) ? 1 : 0;
        case kControl:
        case kStrange: return letterBefore || letterAfter ? kMisread : -1;
        case kNeutral: return 0;
    }
    return 0;
}

}  // namespace

void LetterCount::judge(unsigned char before, unsigned char byte, unsigned char after) {
    if (reading_.looked >= kLooked) return;
    ++reading_.looked;
    reading_.utf8Pairs += byte >= 0xC2 && byte <= 0xF4 && after >= 0x80 && after <= 0xBF;
    const Readings& r = readings();
    bool rare[kLetterSets];
    for (int set = 0; set < kLetterSets; ++set) {
        const Kind self = r.kind[set][byte];
        const int score =
            scoreOf(byte, r.reads[set][byte], self, before, r.reads[set][before], r.kind[set][before], after,
                    r.reads[set][after], r.kind[set][after]);
        // A byte the preset leaves as it is may speak against the set, not for it.
        const bool left = r.leftAsItIs[set][byte];
        reading_.plausibility[set] += left ? std::min(score, 0) : score;
        if (score <= kMisread) ++(left ? reading_.misreadLeft : reading_.misread)[set];
        // ¤ and the controls look misread in the result wherever they stand.
        if (!left && (self == kCurrency || self == kControl)) ++reading_.doubtful[set];
        // A joiner counts when it joins two letters ("don´t").
        const bool joins = self == kJoiner && isAsciiLetter(before) && isAsciiLetter(after);
        const bool inWord = score > 0 && isLetter(self) && (isAsciiLetter(before) || isAsciiLetter(after));
        if (inWord || (score > 0 && joins)) ++reading_.inWords[set];
        if (inWord && !left && self == kLower) reading_.lowerInWords[set] += isGerman(r.character[set][byte]) ? 2 : 1;
        const bool ownWord = before == ' ' && after == ' ';
        if (score > 0 && !left && self == kLower && (inWord || ownWord)) ++reading_.lowerRead[set];
        // A run of one letter (ßßßß, a block of cp437 read as Windows) is no word.
        if (!left && isGerman(r.character[set][byte]) &&
            (isAsciiLetter(before) || isAsciiLetter(after) ||
             (before != byte && isGermanLetter(r.character[set][before])) ||
             (after != byte && isGermanLetter(r.character[set][after]))))
            ++reading_.germanInWords[set];
        // A frame (box drawing beside box drawing) or a formula (x², 1½).
        const bool frame = self == kBox && (r.kind[set][before] == kBox || r.kind[set][after] == kBox);
        if (!left && (frame || (self == kFigure && score == 2))) ++reading_.figures[set];
        for (int other = 0; other < set; ++other) {
            if (r.character[set][byte] == r.character[other][byte]) continue;
            ++reading_.readApart[set][other];
            ++reading_.readApart[other][set];
        }
        rare[set] = inWord && !left && (self == kRareLower || self == kRareUpper);
        reading_.rareInWords[set] += rare[set];
        if (!ownWord || left || !isLetter(self)) continue;
        ++reading_.alone[set];
        for (int other = 0; other < kLetterSets; ++other)
            reading_.loneApart[set][other] += isDash(r.reads[other][byte]);
    }
    for (int set = 0; set < kLetterSets; ++set) {
        if (!rare[set]) continue;
        for (int other = 0; other < kLetterSets; ++other)
            if (r.character[set][byte] != r.character[other][byte]) ++reading_.rareApart[set][other];
    }
}

void LetterCount::feed(const unsigned char* bytes, std::size_t count) {
    if (count == 0 || reading_.looked >= kLooked) return;
    if (pending_) {
        judge(pendingBefore_, last_, bytes[0]);
        pending_ = false;
    }
    std::size_t end = count;  // how far this piece was read
    for (std::size_t i = 0; i < count && reading_.looked < kLooked; ++i) {
        // ASCII goes eight bytes at a time.
        for (uint64_t word; i + 8 <= count; i += 8) {
            std::memcpy(&word, bytes + i, 8);
            if ((word & 0x8080808080808080ULL) != 0) break;
        }
        if (i == count) break;
        if (bytes[i] < 0x80) continue;
        const unsigned char before = i > 0 ? bytes[i - 1] : last_;
        if (i + 1 == count) {
            pending_ = true;
            pendingBefore_ = before;
            break;
        }
        judge(before, bytes[i], bytes[i + 1]);
        end = i + 1;
    }
    if (reading_.looked < kLooked) end = count;
    reading_.through = fed_ + static_cast<int64_t>(end);
    fed_ += static_cast<int64_t>(count);
    last_ = bytes[count - 1];
}

LetterReading LetterCount::reading() const {
    if (!pending_) return reading_;
    LetterCount ended = *this;
    ended.judge(pendingBefore_, last_, 0);
    return ended.reading_;
}

LetterReading ReadLetters(const unsigned char* bytes, std::size_t count) {
    LetterCount letters;
    letters.feed(bytes, count);
    return letters.reading();
}

int MostPlausible(const LetterReading& reading, bool words, bool figures) {
    static constexpr int kTieOrder[] = {kLettersMac, kLettersAnsi, kLettersPc, kLettersTos};
    int best = -1;
    for (int set : kTieOrder) {
        const bool text = reading.inWords[set] > 0 || (figures && reading.figures[set] > 0);
        if (reading.plausibility[set] <= 0 || (words && !text)) continue;
        // A tie goes to the set that reads more small letters in words.
        if (best < 0 || reading.plausibility[set] > reading.plausibility[best] ||
            (reading.plausibility[set] == reading.plausibility[best] &&
             reading.lowerInWords[set] > reading.lowerInWords[best]))
            best = set;
    }
    return best;
}

int64_t LooksMisread(const LetterReading& reading, int chosen) {
    int64_t misread = reading.misread[chosen] + reading.doubtful[chosen];
    // Rare letters alone (a lone ý, ð, Ê) prove little.
    const bool rareOnly = reading.rareInWords[chosen] > 0 && reading.rareInWords[chosen] == reading.inWords[chosen];
    for (int other = 0; other < kLetterSets; ++other) {
        if (other == chosen || reading.misread[other] > reading.misread[chosen]) continue;
        const bool readsAsWell = reading.plausibility[other] >= reading.plausibility[chosen] &&
                                 reading.lowerInWords[other] > 0 &&
                                 reading.lowerInWords[other] >= reading.lowerInWords[chosen];
        // A set that reads no word knows no better than another that reads
        // small letters as well as it reads its signs ("à la" read as "Ö la").
        const bool noWord = reading.inWords[chosen] == 0 &&
                            reading.plausibility[other] >= reading.plausibility[chosen] &&
                            reading.lowerRead[other] > reading.lowerRead[chosen];
        // A set that reads nothing as text knows no better than another.
        const bool noText =
            reading.plausibility[chosen] <= 0 && reading.plausibility[other] >= reading.plausibility[chosen];
        if (readsAsWell || noWord || noText) misread = std::max(misread, reading.readApart[chosen][other]);
        if (rareOnly) misread = std::max(misread, reading.rareApart[chosen][other]);
    }
    // Letters alone between blanks, in a text with no letter in a word, may
    // all be another set's dashes.
    if (reading.inWords[chosen] == 0)
        for (int other = 0; other < kLetterSets; ++other)
            if (reading.loneApart[chosen][other] == reading.alone[chosen])
                misread = std::max(misread, reading.loneApart[chosen][other]);
    // Where another set reads the text better (one the scores kept, the
    // letters passed over or the user named): what the two read apart may be misread.
    int better = -1;
    for (int set = 0; set < kLetterSets; ++set)
        if (reading.plausibility[set] > reading.plausibility[better < 0 ? chosen : better]) better = set;
    if (better >= 0) misread = std::max(misread, reading.readApart[chosen][better]);
    return misread;
}

}  // namespace glyfto
