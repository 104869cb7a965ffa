// Moves what a pipe delivers into a file without a name, by the kernel's
// splice: the bytes are never copied through the program's memory, and the
// file cache takes them for a fraction of what fresh memory costs.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace glyfto {

// The file is made in the folder given, or without one in the temporary
// folder ($TMPDIR, else /tmp). It never has a name, only its owner may read it, and it goes
// when the last descriptor to it closes, also when the program is killed.
class PipeMover {
public:
    explicit PipeMover(std::string folder = {}) : folder_(std::move(folder)) {}
    ~PipeMover();
    PipeMover(const PipeMover&) = delete;
    PipeMover& operator=(const PipeMover&) = delete;

    // Called on the caller's thread, while the bytes are still being moved
    // on another, with the bytes moved so far: each time a prefix of the
    // file's final bytes, longer than the one before.
    using Arrivals = std::function<void(const char* bytes, std::size_t count)>;

    // Moves everything from pipe until its end; once per mover. False, with
    // errno set, when the file cannot be made or a move fails (pipe may be
    // no pipe): File() then holds what was moved, or is -1 without a file.
    bool Move(int pipe, const Arrivals& arrived = {});

    // The file, open for reading and writing; it stays the mover's.
    int File() const { return file_; }
    std::size_t Moved() const { return moved_; }

private:
    bool moveWatched(int pipe, const Arrivals& arrived);

    std::string folder_;
    int file_ = -1;
    std::size_t moved_ = 0;
};

}  // namespace glyfto
