// Where converted bytes go.
#pragma once

#include <cstddef>

namespace glyfto {

// Receives the converted bytes; false stops the conversion.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool put(const char* bytes, std::size_t count) = 0;
};

// Writes to a file descriptor, keeping the errno of the first failure.
class DescriptorSink : public ByteSink {
public:
    explicit DescriptorSink(int fd) : fd_(fd) {}
    bool put(const char* bytes, std::size_t count) override;
    int error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
};

}  // namespace glyfto
