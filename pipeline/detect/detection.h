// What the detection of a text decided.
#pragma once

#include <cstdint>

#include "pipeline/detect/charset.h"

namespace glyfto {

struct Scores {
    uint8_t tos = 0, utf8 = 0, pc = 0, latex = 0, ansi = 0, mac = 0;
};

struct Detection {
    int32_t ostyle = kCharsetNone;
    int32_t fstyle = 0;
    Scores scores;
    bool utf8_check_decided = false;  // the scores said an 8-bit set, the text is valid UTF-8
    int64_t latex_pairs = 0;          // pairs the LaTeX rewriting turned into UTF-8
};

}  // namespace glyfto
