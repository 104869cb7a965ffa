#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "storage/HiddenFileGuard.h"
#include "storage/UncutSection.h"
#include "support/temp_folder.h"

namespace glyfto {
namespace {

using test::Exists;
using test::TempFolder;

struct Ended {
    bool exited = false;
    int status = -1;  // the exit status, or the signal that ended it
};

// Runs body in a child process that the caller may signal once it has said
// it is ready; the child's end, by exit or by signal.
Ended inChild(const std::function<void()>& body, int signal_when_ready = 0) {
    int ready[2];
    if (pipe(ready) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        alarm(60);  // a child that waits for ever is ended
        HiddenFileGuard::RemoveOnStopSignals();
        body();
        const char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(2);
        for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    const bool isReady = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (isReady && signal_when_ready != 0) kill(child, signal_when_ready);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? Ended{true, WEXITSTATUS(status)} : Ended{false, WTERMSIG(status)};
}

// Only the files still watched go; one whose guard let go of it (it has
// its name now) and one never watched stay.
TEST(HiddenFileGuard, StopSignalsRemoveTheWatchedFilesAndEndWith128PlusTheSignal) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempFolder folder;
        const std::string watched = folder.file(".a.glyfto-1"), placed = folder.file(".b.glyfto-2"),
                          unwatched = folder.file("c");
        const Ended ended = inChild(
            [&] {
                static HiddenFileGuard first, second;
                first.Watch(TempFolder::WriteAt(watched, "half"));
                second.Watch(TempFolder::WriteAt(placed, "whole"));
                second.Forget();
                TempFolder::WriteAt(unwatched, "theirs");
            },
            signal);
        EXPECT_TRUE(ended.exited) << "ended by signal " << ended.status;
        EXPECT_EQ(ended.status, 128 + signal);
        EXPECT_FALSE(Exists(watched));
        EXPECT_TRUE(Exists(placed));
        EXPECT_TRUE(Exists(unwatched));
    }
}

// A guard gives its place back when it ends: a long batch of files never
// runs out of places to watch them.
TEST(HiddenFileGuard, WatchingNeverRunsOutOfPlaces) {
    HiddenFileGuard kept;
    for (int i = 0; i < 2000; ++i) {
        HiddenFileGuard guard;
        ASSERT_TRUE(guard.Watch("/tmp/.f.glyfto-" + std::to_string(i))) << i;
        ASSERT_TRUE(kept.Watch("/tmp/.g.glyfto-" + std::to_string(i))) << i;
    }
}

// A stop signal that comes during an uncut section waits for its end, both
// raised in the section's own thread and handled in another: the section's
// work is done, then the watched file goes and the program ends.
TEST(UncutSection, HoldsAStopSignalUntilItEnds) {
    for (bool otherThread : {false, true}) {
        SCOPED_TRACE(otherThread ? "handled in another thread" : "raised in the section's thread");
        TempFolder folder;
        const std::string hidden = folder.file(".out.glyfto-1"), done = folder.file("section-done");
        const Ended ended = inChild([&] {
            static HiddenFileGuard guard;
            guard.Watch(TempFolder::WriteAt(hidden, "half"));
            const auto section = [&] {
                UncutSection uncut;
                if (!otherThread) {
                    raise(SIGTERM);
                } else {
                    // The handler runs in the main thread, the one that does not hold the signal.
                    kill(getpid(), SIGTERM);
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                    while (!uncut.Stopped() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
                    if (!uncut.Stopped()) _exit(3);
                }
                TempFolder::WriteAt(done, "yes");
            };
            if (!otherThread) {
                section();
                _exit(4);  // the signal should have ended the program as the section ended
            }
            std::thread(section).detach();
            for (;;) pause();
        });
        EXPECT_TRUE(ended.exited) << "ended by signal " << ended.status;
        EXPECT_EQ(ended.status, 128 + SIGTERM);
        EXPECT_TRUE(Exists(done)) << "the section was cut";
        EXPECT_FALSE(Exists(hidden));
    }
}

}  // namespace
}  // namespace glyfto
