// Diagnostic lines go to a stream the caller chooses; without one they are dropped.
#pragma once

#include <cstdio>

namespace glyfto {

class Diagnostics {
public:
    Diagnostics() = default;
    explicit Diagnostics(std::FILE* out) : out_(out) {}

    void print(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void write(const char* bytes, std::size_t count) const;
    std::FILE* stream() const { return out_; }

private:
    std::FILE* out_ = nullptr;
};

}  // namespace glyfto
