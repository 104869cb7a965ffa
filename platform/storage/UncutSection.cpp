/*
 * Counts the open sections of all threads in one atomic, which a stop signal's handler polls after
 * setting stopRequested. The constructor blocks the signals before it counts itself and the
 * destructor goes in reverse order; otherwise a handler could interrupt the thread while its own
 * section is counted and wait for it forever.
 */
#include "storage/UncutSection.h"

#include <pthread.h>
#include <atomic>
#include <ctime>

namespace glyfto {

namespace {

std::atomic<int> openSections{0};
std::atomic<bool> stopRequested{false};

}  // namespace

UncutSection::UncutSection() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : kStopSignals) sigaddset(&stops, s);
    pthread_sigmask(SIG_BLOCK, &stops, &previous_);
    openSections.fetch_add(1);
}

UncutSection::~UncutSection() {
    openSections.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool UncutSection::Stopped() const { return stopRequested.load(); }

void UncutSection::StopAndWaitForAll() {
    stopRequested.store(true);
    while (openSections.load() != 0) {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace glyfto
