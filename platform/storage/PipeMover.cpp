#include "storage/PipeMover.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

namespace glyfto {

namespace {

// Each splice moves at most kMoveStep; the pipe is asked to hold kPipeBytes.
constexpr std::size_t kMoveStep = std::size_t{1} << 20;
constexpr int kPipeBytes = 1 << 20;
// Those watching the bytes arrive hear of them in steps of at least
// kArrivalStep, through a view of the file that starts at kViewStart and
// doubles.
constexpr std::size_t kArrivalStep = std::size_t{4} << 20;
constexpr std::size_t kViewStart = std::size_t{1} << 30;

// Moves everything from a pipe into a file, telling moved() each total. True
// when the end was reached; false with errno set otherwise.
bool spliceAll(int from, int to, std::size_t* total, const std::function<void(std::size_t)>& moved = {}) {
    for (;;) {
        ssize_t n = ::splice(from, nullptr, to, nullptr, kMoveStep, SPLICE_F_MOVE);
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

PipeMover::~PipeMover() {
    if (file_ >= 0) ::close(file_);
}

bool PipeMover::Move(int pipe, const Arrivals& arrived) {
    // Fewer, larger transfers; the writer's side may refuse, which costs only speed.
    ::fcntl(pipe, F_SETPIPE_SZ, kPipeBytes);
    const char* temporary = std::getenv("TMPDIR");
    const char* folder = !folder_.empty()                            ? folder_.c_str()
                         : temporary != nullptr && *temporary != '\0' ? temporary
                                                                      : "/tmp";
    file_ = ::open(folder, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (file_ < 0) return false;
    if (!arrived) return spliceAll(pipe, file_, &moved_);
    return moveWatched(pipe, arrived);
}

// The bytes are moved on a thread of their own while this one shows them
// what has arrived.
bool PipeMover::moveWatched(int pipe, const Arrivals& arrived) {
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
            const bool end = spliceAll(pipe, file_, &total, [&](std::size_t now) {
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
        return spliceAll(pipe, file_, &moved_);
    }
    GrowingView view(file_);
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
    moved_ = progress.moved;
    errno = progress.error;
    return progress.reachedEnd;
}

}  // namespace glyfto
