// A file or stream held whole in memory, followed by one NUL byte.
#pragma once

#include <sys/stat.h>
#include <cstdint>
#include <string>

#include "core/diagnostics.h"
#include "storage/MappedFile.h"
#include "storage/PipeMover.h"

namespace glyfto {

class LoadedFile {
public:
    LoadedFile() = default;
    LoadedFile(const LoadedFile&) = delete;
    LoadedFile& operator=(const LoadedFile&) = delete;
    LoadedFile(LoadedFile&& other) noexcept;
    LoadedFile& operator=(LoadedFile&& other) noexcept;
    ~LoadedFile();

    // A regular file, opened read-only. False with error set when it cannot be
    // opened, is no regular file, or cannot be read whole.
    bool load(const char* path);
    // Called on the loading thread, while a pipe is still being read, with the
    // bytes that have arrived so far: each time a prefix of what the loaded
    // file will hold, longer than the one before.
    using Arrivals = PipeMover::Arrivals;
    // Everything a descriptor delivers until its end (standard input); a
    // regular file read from its start is mapped.
    bool loadStream(int fd, const Arrivals& arrived = {});

    char* data() { return data_; }
    const char* data() const { return data_; }
    int64_t size() const { return size_; }
    const std::string& error() const { return error_; }
    // What the file was when it was opened: its identity, owner and mode.
    const struct stat& status() const { return status_; }
    // True when the file shrank while it was mapped; its tail then reads as
    // NUL bytes and the result must not be used.
    bool damaged() const;
    // The bytes [from, to) are read no more: a mapped file's whole pages
    // among them go back to the file's cache (reading them again would show
    // the file's bytes, not changes made here). Held on the heap, they stay.
    void letGoOf(int64_t from, int64_t to);

private:
    void release();
    // Maps size bytes of fd with a NUL after them; false leaves nothing held.
    bool map(int fd, int64_t size);
    bool readStream(int fd, int hidden, std::size_t moved);

    char* data_ = nullptr;
    int64_t size_ = 0;
    MappedFile file_;        // the bytes, when they are a mapped file
    std::size_t region_ = 0;  // bytes of the anonymous mapping that holds a stream, when it does
    struct stat status_ {};
    std::string error_;
};

}  // namespace glyfto
