/*
 * Fills a table in which each byte value has a replacement text, plus a suffix for output names.
 * Clear lays down the defaults and then applies the tab and NUL options over them, while SetHexa
 * and SetDezimal rewrite the whole table with visible escapes. The setters of a single entry write
 * only into its own fixed-size text.
 */
#include "core/mt.h"

#include <cstdio>
#include <cstring>

namespace glyfto {

namespace {

// Cuts a longer text to kTextRoom - 1 bytes, so the closing NUL always fits.
void copyCut(char (&field)[mt::kTextRoom], const char* s) {
    std::size_t n = std::strlen(s);
    if (n > mt::kTextRoom - 1) n = mt::kTextRoom - 1;
    std::memcpy(field, s, n);
    field[n] = '\0';
}

}  // namespace

mt::mt() : skip_(0) {
    copyCut(text_, "s-");
    copyCut(suffix_, "n/a");
}

void mt::set2dez(int v) { std::snprintf(text_, sizeof text_, "[%d]", v); }

// Pads with a space, not a zero: 200 gives "[xC8]", 10 gives "[x A]".
void mt::set2hex(int v) { std::snprintf(text_, sizeof text_, "[x%2X]", static_cast<unsigned>(v)); }

void mt::setStr(const char* s) { copyCut(text_, s); }

void mt::SetExt() { copyCut(suffix_, "-N"); }

void mt::setSuffix(const char* s) { copyCut(suffix_, s); }

void mt::ud(int c) {
    text_[0] = static_cast<char>(c);
    text_[1] = '\0';
}

// The type of the first argument picks the overload: ud('a', 98) gives "a-b", while ud(97, 98)
// gives "ab".
void mt::ud(char a, int b) { std::snprintf(text_, sizeof text_, "%c-%c", a, b); }

void mt::ud(int a, int b) {
    text_[0] = static_cast<char>(a);
    text_[1] = static_cast<char>(b);
    text_[2] = '\0';
}

void mt::ud(int a, int b, int c) {
    text_[0] = static_cast<char>(a);
    text_[1] = static_cast<char>(b);
    text_[2] = static_cast<char>(c);
    text_[3] = '\0';
}

// SetTab and SetNyl must follow the loops, which would wipe their entries. Entries 10 and 13 stay
// empty until SetNewline.
void mt::Clear(const Options& options, const Diagnostics& diag) {
    for (int i = 0; i < 32; ++i) {
        at(i).ud(0);
        at(i).setb(0);
    }
    for (int i = 32; i < 256; ++i) {
        at(i).ud(i);
        at(i).setb(0);
    }
    SetTab(static_cast<unsigned long>(options.anz_tab), diag);
    SetNyl(static_cast<unsigned long>(options.nyl_mod), diag);
    SetExt();
}

void mt::SetTab(unsigned long width, const Diagnostics& diag) {
    diag.print("\n-SetTab to: ");
    mt& tab = at(9);
    switch (width) {
        case 1:
            tab.setStr(" ");
            diag.print(" 1Space -");
            break;
        case 2:
            tab.setStr("  ");
            diag.print(" 2Space -");
            break;
        case 4:
            tab.setStr("    ");
            diag.print(" 4Space -");
            break;
        case 8:
            tab.setStr("        ");
            diag.print(" 8Space -");
            break;
        default:
            tab.ud(9);
            diag.print(" survive -");
            break;
    }
}

void mt::SetNyl(unsigned long mode, const Diagnostics& diag) {
    diag.print("\n-SetNyl to:");
    if (mode == 1) {
        at(0).setStr(" ");
        diag.print(" 1Space -");
    } else {
        at(0).ud(0);
        diag.print(" survive -");
    }
}

// One of the two line-end bytes yields a line feed and the other an empty text, so a CR LF pair
// gives one line end either way.
void mt::SetNewline(int flags) {
    if (flags == 2) {
        at(10).ud(0);
        at(13).ud(10);
    } else {
        at(10).ud(10);
        at(13).ud(0);
    }
}

void mt::setEscapes(void (mt::*escape)(int), const char* suffix) {
    for (int i = 0; i < 32; ++i) (at(i).*escape)(i);
    for (int i = 32; i < 128; ++i) at(i).ud(i);
    for (int i = 128; i < kTableSize; ++i) (at(i).*escape)(i);
    // Must follow the first loop, which has just turned 10 and 13 into escapes; line ends stay
    // real, while a tab becomes "[9]" in decimal.
    at(10).ud(10);
    at(13).ud(13);
    setSuffix(suffix);
}

void mt::SetHexa() { setEscapes(&mt::set2hex, "h"); }

void mt::SetDezimal() { setEscapes(&mt::set2dez, "d"); }

}  // namespace glyfto
