// Helpers shared by the presets: writing a character as UTF-8 into an entry,
// filling a range of entries from a code page, and the entry texts of the
// presets for UTF-8 text.
#pragma once

#include <initializer_list>

#include "core/mt.h"

namespace glyfto {

// One byte and the character it is written as; character 0 leaves the byte alone.
struct ByteChar {
    unsigned char byte;
    char32_t ch;
};

// The upper half of an 8-bit character set, bytes 80 to FF.
using HighPage = char32_t[128];

// Every character a preset writes lies below 10000, so one to three bytes suffice.
inline void setChar(mt& entry, char32_t ch) {
    if (ch < 0x80) {
        entry.ud(static_cast<int>(ch));
    } else if (ch < 0x800) {
        entry.ud(0xC0 | static_cast<int>(ch >> 6), 0x80 | static_cast<int>(ch & 0x3F));
    } else {
        entry.ud(0xE0 | static_cast<int>(ch >> 12), 0x80 | static_cast<int>((ch >> 6) & 0x3F),
                 0x80 | static_cast<int>(ch & 0x3F));
    }
}

inline void setChars(mt* table, std::initializer_list<ByteChar> list) {
    for (const ByteChar& bc : list) {
        if (bc.ch != 0) setChar(table[bc.byte], bc.ch);
    }
}

// Bytes first to last as the page has them, except those that changes names.
inline void setFromPage(mt* table, const HighPage& page, int first, int last,
                        std::initializer_list<ByteChar> changes = {}) {
    for (int b = first; b <= last; ++b) {
        char32_t ch = page[b - 0x80];
        for (const ByteChar& change : changes) {
            if (change.byte == b) ch = change.ch;
        }
        if (ch != 0) setChar(table[b], ch);
    }
}

// One entry's replacement in a preset for UTF-8 text.
struct Replacement {
    unsigned char byte;
    const char* text;  // empty: the byte is dropped
    int skip = 0;      // following bytes consumed with it
};

inline void setReplacements(mt* table, std::initializer_list<Replacement> list) {
    for (const Replacement& r : list) {
        mt& entry = table[r.byte];
        if (r.text[0] == '\0' || r.text[1] == '\0') {
            entry.ud(static_cast<unsigned char>(r.text[0]));
        } else {
            entry.setStr(r.text);
        }
        if (r.skip != 0) entry.setb(r.skip);
    }
}

// The table holds single bytes while UTF-8 characters take two or three, so
// the presets for UTF-8 text drop lead bytes and let the last byte of a
// character carry its replacement.
inline void dropTwoByteLeads(mt* table) { setReplacements(table, {{0xC2, ""}, {0xC3, ""}}); }

// E2 and the byte after it are dropped; the third byte is looked up.
inline void dropThreeByteLead(mt* table) { setReplacements(table, {{0xE2, "", 1}}); }

// Every Greek character from 380 to 3BF becomes the replacement of omega.
inline void setGreek(mt* table, const char* omega) { setReplacements(table, {{0xCE, omega, 1}}); }

// All three rules, for the presets that handle every UTF-8 character of up to three bytes.
inline void setUtf8Rules(mt* table, const char* omega) {
    dropTwoByteLeads(table);
    dropThreeByteLead(table);
    setGreek(table, omega);
}

// Entries 0 to end-1 write their own byte again, skip count 0; entry 0 and
// entry 256 have nothing to write.
inline void setByteCopy(mt* table, int end) {
    for (int i = 0; i < end; ++i) {
        table[i].ud(i & 0xFF);
        table[i].setb(0);
    }
}

}  // namespace glyfto
