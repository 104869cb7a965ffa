// The user's own replacement table, read from a text file.
#pragma once

#include <cstddef>

#include "core/diagnostics.h"
#include "core/mt.h"

namespace glyfto {

// The value of one hexadecimal digit; any other character counts as 0.
int h2u(char c);

// Applies the lines of a table file's bytes to a 257-entry table, later lines
// over earlier ones. Survives any bytes.
void ReadFreeTable(mt* table, const char* bytes, std::size_t count, const Diagnostics& diag);

}  // namespace glyfto
