// A byte sink that keeps what the conversion writes, and can fail on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pipeline/convert/convert.h"

namespace glyfto::test {

class CollectingSink : public ByteSink {
public:
    // Refuses the put that would take the text past failAfter bytes.
    explicit CollectingSink(std::size_t failAfter = SIZE_MAX) : failAfter_(failAfter) {}

    bool put(const char* bytes, std::size_t count) override {
        if (text.size() + count > failAfter_) return false;
        text.append(bytes, count);
        return true;
    }

    std::string text;

private:
    std::size_t failAfter_;
};

}  // namespace glyfto::test
