#include "storage/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <utility>

namespace glyfto {

namespace {

// A mapped file that another program shrinks raises SIGBUS when the lost
// pages are touched. The handler puts zero pages in their place and marks
// the mapping damaged.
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

void releaseGuard(int slot) {
    guardSlots[slot].end.store(0);
    guardSlots[slot].begin.store(0, std::memory_order_release);
}

}  // namespace

MappedFile::MappedFile(MappedFile&& other) noexcept { *this = std::move(other); }

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this == &other) return *this;
    Unmap();
    bytes_ = std::exchange(other.bytes_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
    fd_ = std::exchange(other.fd_, -1);
    slot_ = std::exchange(other.slot_, -1);
    return *this;
}

bool MappedFile::Map(int fd, std::size_t size) {
    Unmap();
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (size >= SIZE_MAX - 2 * page) return false;
    // One more page than the file, left anonymous, holds the closing NUL.
    const std::size_t fileBytes = (size + page - 1) / page * page;
    const std::size_t total = fileBytes + page;
    void* region = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED) return false;
    void* file = mmap(region, fileBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0);
    const int copy = file != MAP_FAILED ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    const int slot = copy >= 0 ? claimGuard(static_cast<char*>(region), fileBytes) : -1;
    if (slot < 0) {
        if (copy >= 0) ::close(copy);
        munmap(region, total);
        return false;
    }
    installGuard();
    bytes_ = static_cast<char*>(region);
    size_ = size;
    mapped_ = total;
    fd_ = copy;
    slot_ = slot;
    madvise(bytes_, fileBytes, MADV_SEQUENTIAL);
    // Past the end of a file that grew since, the mapping would show its new bytes.
    bytes_[size] = '\0';
    return true;
}

void MappedFile::Unmap() {
    if (bytes_ == nullptr) return;
    releaseGuard(slot_);
    munmap(bytes_, mapped_);
    ::close(fd_);
    bytes_ = nullptr;
    size_ = 0;
    mapped_ = 0;
    fd_ = -1;
    slot_ = -1;
}

// A file cut inside its last page loses no page, and only its size shows it.
bool MappedFile::Damaged() const {
    if (bytes_ == nullptr) return false;
    if (guardSlots[slot_].damaged.load(std::memory_order_acquire)) return true;
    struct stat now;
    return ::fstat(fd_, &now) == 0 && static_cast<uint64_t>(now.st_size) < size_;
}

void MappedFile::LetGoOf(std::size_t from, std::size_t to) {
    if (bytes_ == nullptr || to > size_ || from >= to) return;
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(bytes_) + from + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(bytes_) + to) & ~(page - 1);
    if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace glyfto
