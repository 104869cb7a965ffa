// The conversion table: 257 records, one per input byte value plus a spare
// record at 256 that a conversion never looks up. Table-level operations are
// called on entry 0 and reach entry i as this[i].
#pragma once

#include <cstdint>

#include "core/diagnostics.h"
#include "core/options.h"

namespace glyfto {

class mt {
public:
    static constexpr int kTextRoom = 12;  // 11 bytes and the terminating NUL
    static constexpr int kTableSize = 257;

    mt();

    // Entry level: act on this record.
    void setb(int n) { skip_ = n; }
    int getb() const { return skip_; }
    void set2dez(int v);
    void set2hex(int v);
    void setStr(const char* s);  // cut to 11 bytes
    void SetExt();               // output-name suffix "-N"
    // The four ud forms are told apart by the type of the first argument:
    // ud(char, int) writes a, "-", b as text ("x-y"), while ud(int, int) writes
    // the two bytes themselves. A byte held in a char therefore goes through
    // ud(int, int) only when it is cast to int (or unsigned char) first.
    void ud(int c);                // the byte c; 0 leaves the text empty
    void ud(char a, int b);        // "a-b"
    void ud(int a, int b);         // the bytes a, b
    void ud(int a, int b, int c);  // the bytes a, b, c

    const char* text() const { return text_; }
    const char* suffix() const { return suffix_; }
    void setSuffix(const char* s);

    // Table level: call on entry 0 of a 257-entry table.
    void Clear(const Options& options, const Diagnostics& diag);
    void SetNyl(unsigned long mode, const Diagnostics& diag);
    void SetTab(unsigned long width, const Diagnostics& diag);
    void SetHexa();
    void SetDezimal();
    void SetNewline(int flags);

    // Import presets (presets/), linked by every deliverable.
    void SetTos();
    void SetMac();
    void SetPc();
    void SetAnsi();
    void SetLatex();
    // The exact standard sets, for a set the user names.
    void SetCp1252();
    void SetLatin9();
    void SetCp850();
    void SetMacRoman();

    // Export presets and filters (presets/), desktop program and command line only.
    void SetBe2Html();
    void SetBe27bit();
    void SetBe2Tos();
    void SetBe2Mac();
    void SetBe2Pc();
    void SetBe2Ansi();
    void SetAddNL();
    void SetUpper();
    void SetGFX();

    // The user's own table: reads the file at folder + name, where folder is
    // the running executable's folder unless one is given. Returns false when
    // the table could not be used and the default table stays in force.
    bool GetFreeStyle(const char* name, const Diagnostics& diag, const char* folder = nullptr);

private:
    mt& at(int i) { return this[i]; }
    // Printable ASCII and the line ends stay, every other byte becomes its
    // escape; the filters of modes 51 and 52.
    void setEscapes(void (mt::*escape)(int), const char* suffix);

    char text_[kTextRoom];
    int32_t skip_;
    char suffix_[kTextRoom];
};

using Table = mt[mt::kTableSize];

}  // namespace glyfto
