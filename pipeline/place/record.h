// What a conversion wrote, kept in an attribute of its output: a restore can
// then tell a converted file from one changed since, and a walk a result of
// this program from a file that merely has a name like one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace glyfto {

inline constexpr char kWrittenAttribute[] = "user.glyfto.written";

// A 64-bit digest of a byte stream and its length; the same bytes give the
// same digest however they are cut into pieces.
class ContentDigest {
public:
    void feed(const char* bytes, std::size_t count);
    // "<16 hex digits> <length>": the attribute's value.
    std::string text() const;
    int64_t length() const { return length_; }

private:
    void block(const unsigned char* bytes);
    uint64_t lanes_[4] = {0x9E3779B185EBCA87u, 0xC2B2AE3D27D4EB4Fu, 0x165667B19E3779F9u, 0x85EBCA77C2B2AE63u};
    unsigned char pending_[32] = {};
    std::size_t pendingCount_ = 0;
    int64_t length_ = 0;
};

// The digest of the whole content of an open file, read from its start; false
// when it cannot be read.
bool DigestOfFile(int fd, ContentDigest& digest);

// Writes the record on an open file; 0, or the errno (ENOTSUP: attributes
// cannot be kept there).
int WriteRecord(int fd, const ContentDigest& digest);

enum class Record { kPresent, kAbsent, kUnsupported };
// Reads the record of an open file into text.
Record ReadRecord(int fd, std::string& text);

// Whether the file at path carries a record, or lies where none can be kept
// and so might have been written by a conversion.
bool WrittenByConversion(const char* path);

}  // namespace glyfto
