/*
 * Builds benchmark texts by drawing words from two fixed lists and encoding them for the wanted
 * character set. The generator starts from the same state in each call, so a text is the same on
 * each run. Words are stored as UTF-8 and translated while they are appended, and the line length
 * is counted in the bytes written.
 */
#include "bench/prose.h"

#include <cstdint>

namespace glyfto::bench {
namespace {

// About one word in seven carries an umlaut or ß: some 2.5 % of the letters, as in German prose.
// clang-format off
constexpr const char* kPlainWords[] = {
    "der",    "die",     "das",      "und",     "ist",     "nicht",   "ein",     "eine",    "mit",
    "auf",    "dem",     "den",      "zu",      "von",     "sich",    "es",      "im",      "wir",
    "sie",    "auch",    "noch",     "nach",    "wie",     "aber",    "Zeit",    "Jahr",    "Stadt",
    "Haus",   "Arbeit",  "Leben",    "Frage",   "Brief",   "Tag",     "Weg",     "Welt",    "Kinder",
    "gestern", "heute",  "morgen",   "immer",   "wieder",  "schreiben", "lesen", "kommen",  "gehen",
    "sagen",  "machen",  "Freunde",  "Abend",   "Wasser",  "Garten",  "Fenster", "Zimmer",  "Nachricht",
};
// clang-format on
// clang-format off
constexpr const char* kUmlautWords[] = {
    "für",   "über",  "Grüße",   "schön",   "Mädchen", "Straße",  "Größe",  "Äpfel", "Öl",
    "Übung", "können", "müssen", "während", "natürlich", "Bücher", "Häuser", "weiß", "heißt",
};
// clang-format on

struct Letter {
    const char* utf8;
    char pc, ansi, mac;
};
constexpr Letter kLetters[] = {
    {"ä", '\x84', '\xE4', '\x8A'}, {"ö", '\x94', '\xF6', '\x9A'}, {"ü", '\x81', '\xFC', '\x9F'},
    {"Ä", '\x8E', '\xC4', '\x80'}, {"Ö", '\x99', '\xD6', '\x85'}, {"Ü", '\x9A', '\xDC', '\x86'},
    {"ß", '\xE1', '\xDF', '\xA7'},
};

class Random {
public:
    // A xorshift step: each shift is folded back into the state, and the new state is the number
    // returned.
    uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

private:
    // Must not be 0: shifts and exclusive-ors of 0 give 0 for ever.
    uint64_t state_ = 0x9E3779B97F4A7C15u;
};

// The word in the target set: each umlaut's two UTF-8 bytes become its one byte.
void appendWord(std::string& out, std::string_view word, TextKind kind) {
    if (kind == TextKind::kUtf8) {
        out += word;
        return;
    }
    for (std::size_t i = 0; i < word.size();) {
        const Letter* hit = nullptr;
        // Each listed letter takes two bytes in UTF-8. At the word's last byte substr gives one
        // byte, which matches none. "für" for the pc set becomes f, 81, r.
        for (const Letter& l : kLetters)
            if (word.substr(i, 2) == l.utf8) hit = &l;
        if (hit == nullptr) {
            out += word[i++];
            continue;
        }
        out += kind == TextKind::kPc ? hit->pc : kind == TextKind::kAnsi ? hit->ansi : hit->mac;
        i += 2;
    }
}

const char* lineEnd(TextKind kind) {
    switch (kind) {
        case TextKind::kPc:
        case TextKind::kAnsi: return "\r\n";
        case TextKind::kMac: return "\r";
        default: return "\n";
    }
}

}  // namespace

bool ParseTextKind(std::string_view name, TextKind& kind) {
    const std::pair<std::string_view, TextKind> kinds[] = {{"utf8", TextKind::kUtf8},   {"pc", TextKind::kPc},
                                                           {"ansi", TextKind::kAnsi},   {"mac", TextKind::kMac},
                                                           {"ascii", TextKind::kAscii}, {"random", TextKind::kRandom}};
    for (const auto& [n, k] : kinds) {
        if (n == name) {
            kind = k;
            return true;
        }
    }
    return false;
}

std::string MakeText(TextKind kind, std::size_t bytes) {
    std::string out;
    // The loop overshoots by at most a word, a full stop, a blank and a line end, which the 64
    // spare bytes hold.
    out.reserve(bytes + 64);
    Random random;
    // Shifting by 57 leaves 7 bits, and 0x80 sets the top one: 80 to FF.
    if (kind == TextKind::kRandom) {
        while (out.size() < bytes) out += static_cast<char>(0x80 | (random.next() >> 57));
        return out;
    }
    const char* end = lineEnd(kind);
    std::size_t line = 0, words = 0;
    while (out.size() < bytes) {
        // The kind is tested first, so ASCII draws no number here and gets another word sequence
        // than the other kinds.
        const bool umlauts = kind != TextKind::kAscii && random.below(7) == 0;
        const char* word = umlauts ? kUmlautWords[random.below(std::size(kUmlautWords))]
                                   : kPlainWords[random.below(std::size(kPlainWords))];
        std::size_t before = out.size();
        appendWord(out, word, kind);
        line += out.size() - before;
        if (++words % 11 == 0) {
            out += '.';
            ++line;
        }
        // Tested after a whole word, so lines run somewhat past 52 bytes; words are not split.
        if (line >= 52) {
            out += end;
            line = 0;
        } else {
            out += ' ';
            ++line;
        }
    }
    // Not 0 when the last word was followed by a blank: the line is still open.
    if (line != 0) out += end;
    return out;
}

}  // namespace glyfto::bench
