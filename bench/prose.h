// Made-up German prose and random bytes as inputs for the benchmarks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace glyfto::bench {

// utf8 with line feeds, pc with CR LF, ansi with CR LF, mac with CR; ascii: the same prose without
// its umlaut words, with line feeds; random: bytes 80 to FF.
enum class TextKind { kUtf8, kPc, kAnsi, kMac, kAscii, kRandom };

bool ParseTextKind(std::string_view name, TextKind& kind);

// About bytes long, always the same for the same arguments; text ends with a line end.
std::string MakeText(TextKind kind, std::size_t bytes);

}  // namespace glyfto::bench
