// A stretch of work that a stop signal must not cut in two, such as the
// renames that put a file in place.
#pragma once

#include <signal.h>

namespace glyfto {

// The signals that ask the program to stop.
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// While a section is open, the stop signals wait in the thread that opened
// it, and a stop signal's handler running in another thread waits, through
// StopAndWaitForAll, until every section has ended.
class UncutSection {
public:
    UncutSection();
    ~UncutSection();
    UncutSection(const UncutSection&) = delete;
    UncutSection& operator=(const UncutSection&) = delete;

    // A stop signal came: nothing new should begin.
    bool Stopped() const;

    // For a stop signal's handler: notes that the signal came and returns
    // once no section is open. Safe in a signal handler.
    static void StopAndWaitForAll();

private:
    sigset_t previous_;
};

}  // namespace glyfto
