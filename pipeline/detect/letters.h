// The second judgement on an 8-bit text: which of the TOS, PC, Mac and ANSI
// sets reads its bytes above 7F as the most plausible Western European text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glyfto {

// The sets the letters judge among, by their place in LetterReading.
enum LetterSet : int { kLettersTos, kLettersPc, kLettersMac, kLettersAnsi, kLetterSets };

struct LetterReading {
    // Per set: the sum of what each byte above 7F scores as that set reads
    // it; above 0 the set reads the text as text.
    int64_t plausibility[kLetterSets] = {};
    // Per set: the characters that look misread as it reads them (signs or
    // box drawing between letters, a capital inside a lower-case word),
    // bytes the set leaves as they are not counted.
    int64_t misread[kLetterSets] = {};
    // Per set: the bytes its preset leaves as they are that would look
    // misread as the standard set reads them (‡ between letters).
    int64_t misreadLeft[kLetterSets] = {};
    // Per set: the bytes it reads as ¤ or as a control of 80 to 9F, which
    // look misread in the result wherever they stand (latin9's and cp1252's €).
    int64_t doubtful[kLetterSets] = {};
    // Per set: the bytes it reads as letters of a word, beside ASCII
    // letters, or as the apostrophe between two.
    int64_t inWords[kLetterSets] = {};
    // Per set: of those, the lower-case letters (ä ö ü ß twice: the letters
    // German text is known by), and the rare letters.
    int64_t lowerInWords[kLetterSets] = {};
    int64_t rareInWords[kLetterSets] = {};
    // Per set: the bytes it reads as lower-case letters in words or as words
    // of their own between blanks ("à la").
    int64_t lowerRead[kLetterSets] = {};
    // Per set: the bytes it reads as ä ö ü ß beside ASCII letters or beside
    // other German letters: the text the scores were made for.
    int64_t germanInWords[kLetterSets] = {};
    // Per set: the bytes it reads as a frame (box drawing beside box
    // drawing) or a formula (x², 1½).
    int64_t figures[kLetterSets] = {};
    // Per pair of sets: the bytes the two read as different characters.
    int64_t readApart[kLetterSets][kLetterSets] = {};
    // Per pair of sets: the bytes the first reads as a rare letter of a word
    // (ý ð Ê) where the second reads another character: weak evidence.
    int64_t rareApart[kLetterSets][kLetterSets] = {};
    // Per set: the bytes it reads as letters standing alone between blanks.
    int64_t alone[kLetterSets] = {};
    // Per pair of sets: the bytes the first reads as a letter standing alone
    // between blanks where the second, as its standard set has it, reads a
    // dash: cp1252's "control — it" as the Mac's "control ó it".
    int64_t loneApart[kLetterSets][kLetterSets] = {};
    // Lead bytes of UTF-8 followed by a continuation byte (C3 A9): without
    // one, a text is no UTF-8 at all.
    int64_t utf8Pairs = 0;
    int64_t looked = 0;   // bytes above 7F looked at
    int64_t through = 0;  // the length of the text they stand in, from its start
};

// Reads the bytes above 7F of a text fed in pieces, each with the bytes next
// to it, up to kLooked of them: the rest of a long text is left out.
class LetterCount {
public:
    static constexpr int64_t kLooked = int64_t{1} << 12;

    void feed(const unsigned char* bytes, std::size_t count);
    // The reading of the text fed so far, taken as ending there.
    LetterReading reading() const;

private:
    void judge(unsigned char before, unsigned char byte, unsigned char after);

    LetterReading reading_;
    int64_t fed_ = 0;         // bytes fed before this piece
    unsigned char last_ = 0;  // the byte before the next piece (none: 0)
    bool pending_ = false;    // the last byte fed is above 7F and waits for the one after it
    unsigned char pendingBefore_ = 0;
};

LetterReading ReadLetters(const unsigned char* bytes, std::size_t count);

// The set that reads the text as the most plausible text; ties go to the
// set that reads more lower-case letters in words, then to Mac, ANSI, PC,
// TOS in that order. With words, only a set that reads letters
// in words (or, with figures, frames or formulas) counts: signs alone do
// not make a text. -1 when no set reads it as text.
int MostPlausible(const LetterReading& reading, bool words, bool figures);

// What looks misread as the chosen set reads the text: what it reads as
// misread itself, and, where the text may well be of another set with no
// more misread, the bytes the two read apart: when the other reads the text
// as well (as high a sum, at least as many lower-case letters in words), or
// when all the letters the chosen set reads in words are rare ones; where
// it reads no letter in a word, its lone letters where another reads each
// of them as a dash;
// and where another reads the text better, the bytes the two read apart.
int64_t LooksMisread(const LetterReading& reading, int chosen);

}  // namespace glyfto
