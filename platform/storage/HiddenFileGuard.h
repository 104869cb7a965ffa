// Hidden files that a program writes before it gives them their names, and
// that must not stay behind when a stop signal ends it.
#pragma once

#include <string>

namespace glyfto {

// Watches one such file from Watch until Forget (or the guard's end).
class HiddenFileGuard {
public:
    HiddenFileGuard() = default;
    ~HiddenFileGuard() { Forget(); }
    HiddenFileGuard(const HiddenFileGuard&) = delete;
    HiddenFileGuard& operator=(const HiddenFileGuard&) = delete;

    // From now on a stop signal removes path. False when it cannot be
    // watched (a path too long, or too many files at once): a stop signal
    // then leaves it.
    bool Watch(const std::string& path);
    // The file is no longer ours to remove: it has its name, or is gone.
    void Forget();

    // From now on SIGINT, SIGTERM and SIGHUP remove every watched file and
    // end the program with 128 + the signal, once the uncut sections in
    // progress have ended.
    static void RemoveOnStopSignals();

private:
    int slot_ = -1;
};

}  // namespace glyfto
