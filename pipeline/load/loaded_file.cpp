#include "pipeline/load/loaded_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "storage/ReadWrite.h"

namespace glyfto {

namespace {

// Files from this size on are mapped rather than read: reading a large file
// into fresh memory costs several times what mapping it does.
constexpr int64_t kMapFrom = int64_t{1} << 20;

// Standard input that is no regular file is read in pieces of kStreamRead
// into room that starts at kStreamStart and doubles.
constexpr std::size_t kStreamStart = std::size_t{4} << 20;
constexpr std::size_t kStreamRead = std::size_t{1} << 20;

std::string reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

LoadedFile::LoadedFile(LoadedFile&& other) noexcept { *this = std::move(other); }

LoadedFile& LoadedFile::operator=(LoadedFile&& other) noexcept {
    if (this == &other) return *this;
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    file_ = std::move(other.file_);
    region_ = std::exchange(other.region_, 0);
    status_ = other.status_;
    error_ = std::move(other.error_);
    return *this;
}

LoadedFile::~LoadedFile() { release(); }

void LoadedFile::release() {
    if (file_.Bytes() != nullptr) file_.Unmap();
    else if (region_ != 0) munmap(data_, region_);
    else std::free(data_);
    data_ = nullptr;
    size_ = 0;
    region_ = 0;
}

bool LoadedFile::damaged() const { return file_.Damaged(); }

// Done while the conversion goes on, this spares the run's end the unmapping
// of every page at once.
void LoadedFile::letGoOf(int64_t from, int64_t to) {
    if (from < 0 || from >= to) return;
    file_.LetGoOf(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
}

bool LoadedFile::map(int fd, int64_t size) {
    if (!file_.Map(fd, static_cast<std::size_t>(size))) return false;
    data_ = file_.Bytes();
    size_ = size;
    return true;
}

bool LoadedFile::load(const char* path) {
    release();
    error_.clear();
    // Non-blocking, so that a FIFO given as the source cannot hang the run.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error_ = reason("cannot open");
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        error_ = reason("cannot stat");
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error_ = S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file";
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    status_ = st;
    const int64_t size = st.st_size;

    if (size >= kMapFrom && map(fd, size)) {
        ::close(fd);
        return true;
    }

    if (static_cast<uint64_t>(size) >= SIZE_MAX) {
        error_ = "too large for memory";
        ::close(fd);
        return false;
    }
    data_ = static_cast<char*>(std::malloc(static_cast<std::size_t>(size) + 1));
    if (data_ == nullptr) {
        error_ = "not enough memory to hold it";
        ::close(fd);
        return false;
    }
    std::size_t got = 0;
    bool ok = ReadFully(fd, data_, static_cast<std::size_t>(size), &got);
    int readErrno = errno;
    ::close(fd);
    if (!ok || got != static_cast<std::size_t>(size)) {
        errno = readErrno;
        error_ = ok ? "shorter than its size: changed while being read" : reason("read failed");
        release();
        return false;
    }
    data_[size] = '\0';
    size_ = size;
    return true;
}

bool LoadedFile::loadStream(int fd, const Arrivals& arrived) {
    release();
    error_.clear();
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0;
    // A regular file given as standard input from its start is mapped as a
    // named one would be, and left read to its end.
    if (known && S_ISREG(st.st_mode) && st.st_size >= kMapFrom && ::lseek(fd, 0, SEEK_CUR) == 0 &&
        map(fd, st.st_size)) {
            ::lseek(fd, st.st_size, SEEK_SET);
        return true;
    }
    if (!known || !S_ISFIFO(st.st_mode)) return readStream(fd, -1, 0);
    // A pipe's bytes go into a file without a name, which is then mapped: the
    // file cache takes them for a fraction of what fresh memory costs on a
    // virtual machine. What could not be moved is read after what was.
    PipeMover mover;
    if (mover.Move(fd, arrived) && mover.Moved() > 0 && map(mover.File(), static_cast<int64_t>(mover.Moved())))
        return true;
    return readStream(fd, mover.File(), mover.Moved());
}

// Reads the descriptor to its end into an anonymous mapping that grows in
// place (no copy when it grows, large pages once it is large), after the
// bytes that a hidden file already holds.
bool LoadedFile::readStream(int fd, int hidden, std::size_t moved) {
    std::size_t capacity = kStreamStart, used = 0;
    while (capacity <= moved) capacity *= 2;
    void* region = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED) {
        error_ = "not enough memory";
        return false;
    }
    data_ = static_cast<char*>(region);
    region_ = capacity;
    if (hidden >= 0) {
        std::size_t got = 0;
        bool ok = ::lseek(hidden, 0, SEEK_SET) == 0 && ReadFully(hidden, data_, moved, &got) && got == moved;
        if (!ok) {
            error_ = reason("read failed");
            release();
            return false;
        }
        used = moved;
    }
    for (;;) {
        if (used + 1 == capacity) {
            void* grown = mremap(data_, capacity, capacity * 2, MREMAP_MAYMOVE);
            if (grown == MAP_FAILED) {
                error_ = "not enough memory to hold it";
                release();
                return false;
            }
            data_ = static_cast<char*>(grown);
            capacity *= 2;
            region_ = capacity;
            madvise(data_, capacity, MADV_HUGEPAGE);
        }
        const std::size_t room = std::min(capacity - 1 - used, kStreamRead);
        std::size_t got = 0;
        if (!ReadFully(fd, data_ + used, room, &got)) {
            error_ = reason("read failed");
            release();
            return false;
        }
        used += got;
        if (got < room) break;
    }
    data_[used] = '\0';
    size_ = static_cast<int64_t>(used);
    return true;
}

}  // namespace glyfto
