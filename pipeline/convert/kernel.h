// The byte loop of a conversion, in a plain form and a fast form that copies
// runs of unchanged bytes in blocks. Both give the same bytes and positions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/mt.h"

namespace glyfto {
class ByteMarks;
}

namespace glyfto::kernel {

// The bytes a marking loop compares each block with: those the table passes
// although the detection must see them (see Compile).
constexpr int kMaxNotes = 3;
struct Notes {
    unsigned char byte[kMaxNotes] = {};
    bool lead[kMaxNotes] = {};  // a pair's lead: the byte after it is marked too
    int count = 0;
    bool fit = true;  // false: more such bytes than compares
};

// A table prepared for the loop: every text in a 16-byte slot with its
// length, so that writing one costs a fixed copy and an add.
struct CompiledTable {
    alignas(16) unsigned char text[256][16];
    uint8_t length[256];
    int32_t skip[256];
    // 1 where a byte above 7F is written as itself, for the count of such
    // bytes; all 0 when the caller counts nothing.
    uint8_t raw[256];
    bool countsRaw = false;  // some raw flag is set
    bool anySkip = false;
    // Bytes written as themselves without a skip, as a range and two single
    // bytes (the line feed and the tab, usually), for the block test. Where
    // fewer such bytes lie outside the range, a slot repeats one that passes.
    unsigned char runLow = 1, runHigh = 0;
    unsigned char extra[2] = {0, 0};
    // The run holds counted bytes, which blocks then count from their mask.
    bool runHasRaw = false;
    Notes notes;
};

// nul_kept: NUL mode 2, where a NUL byte is written before the text of entry 0.
// count_raw: flag the bytes above 7F that are written as themselves.
void Compile(const mt* table, bool nul_kept, CompiledTable* compiled, bool count_raw = false);

struct Cursor {
    int64_t pos = 0;        // next input byte
    int64_t converted = 0;  // bytes looked up so far (skipped bytes excluded)
    int64_t raw = 0;        // bytes looked up whose entry has the raw flag
};

// Converts from cursor.pos until the input ends, budget bytes have been
// looked up, or out has fewer than kOutSlack bytes of room left. Returns the
// number of bytes written to out.
//
// With marks, the loop also marks there what ByteMarks fed the converted
// bytes would mark as far as its decision can tell, so that they need no
// scan of their own; the table must then pass MarksAlong. The marks of a
// whole input come from calls that cover it in order from its start.
constexpr std::size_t kOutSlack = 64 * 16 + 64;
std::size_t ConvertScalar(const CompiledTable& t, const unsigned char* in, int64_t len, Cursor& cursor, int64_t budget,
                          unsigned char* out, std::size_t room, ByteMarks* marks = nullptr);
std::size_t ConvertFast(const CompiledTable& t, const unsigned char* in, int64_t len, Cursor& cursor, int64_t budget,
                        unsigned char* out, std::size_t room, ByteMarks* marks = nullptr);

// No skips, and the bytes the table passes although the detection must see
// them are few enough to compare each block with.
bool MarksAlong(const CompiledTable& t);

}  // namespace glyfto::kernel
