// A file's bytes mapped into memory, followed by one NUL byte, that another
// program may shrink while they are mapped.
#pragma once

#include <cstddef>

namespace glyfto {

// The mapping is private: changes made here never reach the file. Pages a
// shrinking file takes away would end the program with SIGBUS when touched;
// here they read as NUL bytes instead, and the mapping counts as damaged.
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    ~MappedFile() { Unmap(); }

    // The first size bytes of fd, which is left open for the caller, to be
    // read from start to end. False, with nothing mapped, when they cannot
    // be mapped or too many files are mapped at once.
    bool Map(int fd, std::size_t size);
    void Unmap();

    char* Bytes() const { return bytes_; }
    std::size_t Size() const { return size_; }
    // True when the file is shorter now than when it was mapped: its lost
    // bytes read, or would read, as NUL bytes.
    bool Damaged() const;
    // The bytes [from, to) are read no more: the whole pages among them go
    // back to the file's cache. Read again, they show the file's bytes, not
    // the changes made here.
    void LetGoOf(std::size_t from, std::size_t to);

private:
    char* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;  // bytes mapped, the NUL's page included
    int fd_ = -1;             // a copy of the file's descriptor, to see whether it shrank
    int slot_ = -1;           // the mapping's place among those a shrinking file cannot break
};

}  // namespace glyfto
