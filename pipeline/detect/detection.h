// What the detection of a text decided.
#pragma once

#include <cstdint>

#include "pipeline/detect/charset.h"

namespace glyfto {

struct Scores {
    uint8_t tos = 0, utf8 = 0, pc = 0, latex = 0, ansi = 0, mac = 0;
};

// Which judgement decided the set: the scores, or the letters where the
// scores cannot tell (the text is not valid UTF-8, or reads as no text in
// the set they chose).
enum class Judgement { kScores, kLetters };

// "scores" "letters", as --detect prints them.
const char* JudgementName(Judgement judgement);

struct Detection {
    int32_t ostyle = kCharsetNone;
    int32_t fstyle = 0;
    Scores scores;
    bool utf8_check_decided = false;  // the scores said another set, the text is valid UTF-8
    Judgement judgement = Judgement::kScores;
    // Characters that look misread as the set reads them, of the bytes above
    // 7F that the letters looked at: signs or box drawing between letters,
    // or, where another set reads the text better, what the two read apart.
    int64_t misread = 0;
    // Decided UTF-8 although it is not valid UTF-8: the bytes that are not.
    int64_t invalid_utf8 = 0;
    int64_t latex_pairs = 0;  // pairs the LaTeX rewriting turned into UTF-8
};

}  // namespace glyfto
