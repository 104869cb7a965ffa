/*
 * Writes formatted text or raw bytes to the chosen stream; without a stream both return early, so
 * callers need no test of their own.
 */
#include "core/diagnostics.h"

#include <cstdarg>

namespace glyfto {

void Diagnostics::print(const char* format, ...) const {
    if (out_ == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(out_, format, args);
    va_end(args);
}

void Diagnostics::write(const char* bytes, std::size_t count) const {
    if (out_ == nullptr || count == 0) return;
    std::fwrite(bytes, 1, count, out_);
}

}  // namespace glyfto
