// Tables prepared as a conversion run prepares them, and the plain reading
// of a table that the fast conversion is checked against.
#pragma once

#include <string>
#include <string_view>

#include "core/mt.h"

namespace glyfto::test {

// Writes bytes through a table one at a time: each byte's text, after its
// skip count has consumed the bytes that follow it. With the NUL bytes kept
// (NUL mode 2) byte 0 writes itself before its text, which a C string cannot
// hold.
inline std::string PlainReading(const mt* table, std::string_view in, bool nulKept = false) {
    std::string out;
    for (std::size_t pos = 0; pos < in.size(); ++pos) {
        const unsigned char byte = static_cast<unsigned char>(in[pos]);
        const mt& entry = table[byte];
        pos += static_cast<std::size_t>(entry.getb());
        if (byte == 0 && nulKept) out += '\0';
        out += entry.text();
    }
    return out;
}

// Options under which Clear changes the tab and NUL bytes, so that a filter
// that must undo them shows whether it does.
inline Options BusyOptions() {
    Options options;
    options.anz_tab = 4;
    options.nyl_mod = 1;
    return options;
}

// A table after Clear and the line-end setting, before any preset.
struct PreparedTable {
    Table table;

    explicit PreparedTable(int lineEnds = 1, const Options& options = {}) {
        table[0].Clear(options, Diagnostics{});
        table[0].SetNewline(lineEnds);
    }
    mt* operator->() { return &table[0]; }
    void apply(void (mt::*preset)()) { (table[0].*preset)(); }
    std::string convert(std::string_view in) const { return PlainReading(table, in); }
};

// A table whose every entry holds a marker text and skip count, so that a
// preset's changes show, including texts it sets to the default.
struct MarkedTable {
    static constexpr const char* kMark = "<mark>";
    static constexpr int kMarkSkip = 7;
    Table table;

    MarkedTable() {
        for (mt& entry : table) {
            entry.setStr(kMark);
            entry.setb(kMarkSkip);
        }
    }
    void apply(void (mt::*preset)()) { (table[0].*preset)(); }
    bool textChanged(int i) const { return std::string_view(table[i].text()) != kMark; }
};

}  // namespace glyfto::test
