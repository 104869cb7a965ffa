#include "pipeline/load/loaded_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "storage/ReadWrite.h"

namespace glyfto {

namespace {

// Files from this size on are mapped rather than read: reading a large file
// into fresh memory costs several times what mapping it does.
constexpr int64_t kMapFrom = int64_t{1} << 20;

// Standard input that is no regular file is read in pieces of kStreamRead
// into room that starts at kStreamStart and doubles; a pipe is asked to hold
// kPipeBytes.
constexpr std::size_t kStreamStart = std::size_t{4} << 20;
constexpr std::size_t kStreamRead = std::size_t{1} << 20;
constexpr int kPipeBytes = 1 << 20;
// Those watching a pipe's bytes arrive hear of them in steps of at least
// kArrivalStep, through a view of the hidden file that starts at kViewStart
// and doubles.
constexpr std::size_t kArrivalStep = std::size_t{4} << 20;
constexpr std::size_t kViewStart = std::size_t{1} << 30;

// A mapped file that another program shrinks raises SIGBUS when the lost
// pages are touched. The guard puts zero pages in their place and marks the
// mapping damaged, and the run then refuses the result.
struct GuardSlot {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> damaged{false};
};

constexpr int kGuardSlots = 64;
GuardSlot guardSlots[kGuardSlots];
struct sigaction previousBusAction;
uintptr_t pageSize;  // set before the handler is installed; sysconf is no call for a handler
std::once_flag guardInstalled;

void onBusError(int signal, siginfo_t* info, void* context) {
    auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (GuardSlot& slot : guardSlots) {
        uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        uintptr_t end = slot.end.load(std::memory_order_acquire);
        // 0 is a free slot, 1 one being filled in.
        if (begin <= 1 || address < begin || address >= end) continue;
        uintptr_t page = address & ~(pageSize - 1);
        void* patch = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (patch == MAP_FAILED) break;
        slot.damaged.store(true, std::memory_order_release);
        return;
    }
    // Not one of ours: let the fault take its usual course.
    if (previousBusAction.sa_flags & SA_SIGINFO) {
        if (previousBusAction.sa_sigaction != nullptr) return previousBusAction.sa_sigaction(signal, info, context);
    } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
        return previousBusAction.sa_handler(signal);
    }
    sigaction(SIGBUS, &previousBusAction, nullptr);
}

void installGuard() {
    std::call_once(guardInstalled, [] {
        pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previousBusAction);
    });
}

int claimGuard(const char* begin, std::size_t length) {
    for (int i = 0; i < kGuardSlots; ++i) {
        uintptr_t expected = 0;
        if (guardSlots[i].begin.compare_exchange_strong(expected, 1)) {
            guardSlots[i].damaged.store(false);
            guardSlots[i].end.store(reinterpret_cast<uintptr_t>(begin) + length, std::memory_order_release);
            guardSlots[i].begin.store(reinterpret_cast<uintptr_t>(begin), std::memory_order_release);
            return i;
        }
    }
    return -1;
}

std::string reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Moves everything from a pipe into a file, telling moved() each total. True
// when the end was reached; false with errno set otherwise.
bool spliceAll(int from, int to, std::size_t* total, const std::function<void(std::size_t)>& moved = {}) {
    for (;;) {
        ssize_t n = ::splice(from, nullptr, to, nullptr, kStreamRead, SPLICE_F_MOVE);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        *total += static_cast<std::size_t>(n);
        if (moved) moved(*total);
    }
}

// A read-only view of a file that grows while it is read. Pages past the
// file's end are never touched: they would raise SIGBUS.
class GrowingView {
public:
    explicit GrowingView(int fd) : fd_(fd) {}
    GrowingView(const GrowingView&) = delete;
    GrowingView& operator=(const GrowingView&) = delete;
    ~GrowingView() {
        if (bytes_ != nullptr) munmap(bytes_, length_);
    }

    // The file's first count bytes, or null when they cannot be mapped.
    const char* cover(std::size_t count) {
        if (count <= length_) return bytes_;
        std::size_t length = std::max(length_, kViewStart);
        while (length < count) length *= 2;
        void* view = bytes_ == nullptr ? mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_, 0)
                                       : mremap(bytes_, length_, length, MREMAP_MAYMOVE);
        if (view == MAP_FAILED) return nullptr;
        bytes_ = static_cast<char*>(view);
        length_ = length;
        return bytes_;
    }

private:
    int fd_;
    char* bytes_ = nullptr;
    std::size_t length_ = 0;
};

}  // namespace

LoadedFile::LoadedFile(LoadedFile&& other) noexcept { *this = std::move(other); }

LoadedFile& LoadedFile::operator=(LoadedFile&& other) noexcept {
    if (this == &other) return *this;
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
    guard_ = std::exchange(other.guard_, -1);
    mode_ = other.mode_;
    status_ = other.status_;
    error_ = std::move(other.error_);
    return *this;
}

LoadedFile::~LoadedFile() { release(); }

void LoadedFile::release() {
    if (mapped_ != 0) {
        if (guard_ >= 0) {
            guardSlots[guard_].end.store(0);
            guardSlots[guard_].begin.store(0, std::memory_order_release);
        }
        munmap(data_, mapped_);
    } else {
        std::free(data_);
    }
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
    guard_ = -1;
}

bool LoadedFile::damaged() const { return guard_ >= 0 && guardSlots[guard_].damaged.load(std::memory_order_acquire); }

// Done while the conversion goes on, this spares the run's end the unmapping
// of every page at once.
void LoadedFile::letGoOf(int64_t from, int64_t to) {
    if (mapped_ == 0 || from < 0 || to > size_ || from >= to) return;
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin =
        (reinterpret_cast<uintptr_t>(data_) + static_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data_) + static_cast<uintptr_t>(to)) & ~(page - 1);
    if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

bool LoadedFile::map(int fd, int64_t size) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (static_cast<uint64_t>(size) >= SIZE_MAX - 2 * page) return false;
    // One more page than the file, left anonymous, holds the closing NUL.
    std::size_t fileBytes = (static_cast<std::size_t>(size) + page - 1) / page * page;
    std::size_t total = fileBytes + page;
    void* region = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED) return false;
    void* file = mmap(region, fileBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0);
    int slot = file != MAP_FAILED ? claimGuard(static_cast<char*>(region), fileBytes) : -1;
    if (slot < 0) {
        // Not mappable, or every guard slot taken: the caller reads it instead.
        munmap(region, total);
        return false;
    }
    installGuard();
    data_ = static_cast<char*>(region);
    size_ = size;
    mapped_ = total;
    guard_ = slot;
    madvise(data_, fileBytes, MADV_SEQUENTIAL);
    // Past the end of a file that grew since, the mapping would show its new bytes.
    data_[size] = '\0';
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
    mode_ = st.st_mode & 07777;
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
        mode_ = st.st_mode & 07777;
        ::lseek(fd, st.st_size, SEEK_SET);
        return true;
    }
    int hidden = -1;
    std::size_t moved = 0;
    if (known && S_ISFIFO(st.st_mode)) {
        // Fewer, larger transfers; the writer's side may refuse, which costs only speed.
        ::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
        if (moveToHiddenFile(fd, &hidden, &moved, arrived) && moved > 0 && map(hidden, static_cast<int64_t>(moved))) {
            ::close(hidden);
            return true;
        }
    }
    return readStream(fd, hidden, moved);
}

// A pipe's bytes go into a file without a name in the temporary folder,
// which is then mapped: the file cache takes them for a fraction of what
// fresh memory costs on a virtual machine. The file never has a name, only
// its owner may read it, and it goes when it is closed, also when the
// program is killed. False when the end was not reached; hidden then holds
// the moved bytes, or is -1 when there is no such file.
//
// With someone watching, the bytes are moved on a thread of their own while
// this one shows them what has arrived.
bool LoadedFile::moveToHiddenFile(int fd, int* hidden, std::size_t* moved, const Arrivals& arrived) {
    const char* folder = std::getenv("TMPDIR");
    *hidden =
        ::open(folder != nullptr && *folder != '\0' ? folder : "/tmp", O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (*hidden < 0) return false;
    if (!arrived) return spliceAll(fd, *hidden, moved);

    struct Progress {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t moved = 0;
        bool done = false;
        bool reachedEnd = false;
        int error = 0;
    } progress;
    std::thread mover;
    try {
        mover = std::thread([&] {
            std::size_t total = 0;
            const bool end = spliceAll(fd, *hidden, &total, [&](std::size_t now) {
                std::lock_guard<std::mutex> lock(progress.mutex);
                progress.moved = now;
                progress.changed.notify_one();
            });
            const int error = errno;
            std::lock_guard<std::mutex> lock(progress.mutex);
            progress.moved = total;
            progress.done = true;
            progress.reachedEnd = end;
            progress.error = error;
            progress.changed.notify_one();
        });
    } catch (const std::exception&) {
        // No thread to spare: the bytes are moved here, and nobody sees them arrive.
        return spliceAll(fd, *hidden, moved);
    }
    GrowingView view(*hidden);
    std::size_t shown = 0;
    bool watching = true;
    for (;;) {
        std::size_t now = 0;
        {
            std::unique_lock<std::mutex> lock(progress.mutex);
            progress.changed.wait(lock, [&] { return progress.done || progress.moved - shown >= kArrivalStep; });
            if (progress.done) break;
            now = progress.moved;
        }
        const char* bytes = watching ? view.cover(now) : nullptr;
        // Without a view the bytes still arrive; nobody is shown them.
        watching = bytes != nullptr;
        if (watching) arrived(bytes, now);
        shown = now;
    }
    mover.join();
    *moved = progress.moved;
    errno = progress.error;
    return progress.reachedEnd;
}

// Reads the descriptor to its end into an anonymous mapping that grows in
// place (no copy when it grows, large pages once it is large), after the
// bytes that a hidden file already holds.
bool LoadedFile::readStream(int fd, int hidden, std::size_t moved) {
    std::size_t capacity = kStreamStart, used = 0;
    while (capacity <= moved) capacity *= 2;
    void* region = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED) {
        if (hidden >= 0) ::close(hidden);
        error_ = "not enough memory";
        return false;
    }
    data_ = static_cast<char*>(region);
    mapped_ = capacity;
    if (hidden >= 0) {
        std::size_t got = 0;
        bool ok = ::lseek(hidden, 0, SEEK_SET) == 0 && ReadFully(hidden, data_, moved, &got) && got == moved;
        ::close(hidden);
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
            mapped_ = capacity;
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
