// The free user table parser over arbitrary file contents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "presets/free_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    glyfto::Table table;
    table[0].Clear(glyfto::Options{}, glyfto::Diagnostics{});
    glyfto::ReadFreeTable(table, reinterpret_cast<const char*>(data), size, glyfto::Diagnostics{});
    // The file cannot set skip counts, and every text must still fit its record.
    for (const glyfto::mt& entry : table) {
        if (entry.getb() != 0 || std::strlen(entry.text()) >= glyfto::mt::kTextRoom) std::abort();
    }
    return 0;
}
