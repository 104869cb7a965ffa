#include "storage/HiddenFileGuard.h"

#include <unistd.h>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

#include "storage/UncutSection.h"

namespace glyfto {

namespace {

// The watched files, where a signal handler can find them: a slot holds a
// path once its state is kWatched.
enum SlotState { kFree, kFilling, kWatched };
constexpr int kSlots = 256;
struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX] = {};
};
// Zero from the start, with no initializer to run: a loop over the slots at
// start-up would touch every page of them in every run.
constinit Slot slots[kSlots];

void removeWatchedFiles() {
    for (Slot& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == kWatched) ::unlink(slot.path);
}

void onStopSignal(int signal) {
    UncutSection::StopAndWaitForAll();
    removeWatchedFiles();
    _exit(128 + signal);
}

}  // namespace

bool HiddenFileGuard::Watch(const std::string& path) {
    Forget();
    if (path.size() >= PATH_MAX) return false;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].state.store(kWatched, std::memory_order_release);
        slot_ = i;
        return true;
    }
    return false;
}

void HiddenFileGuard::Forget() {
    if (slot_ >= 0) slots[slot_].state.store(kFree, std::memory_order_release);
    slot_ = -1;
}

void HiddenFileGuard::RemoveOnStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int s : kStopSignals) sigaddset(&action.sa_mask, s);
    for (int s : kStopSignals) sigaction(s, &action, nullptr);
}

}  // namespace glyfto
