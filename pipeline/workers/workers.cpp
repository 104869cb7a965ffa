/*
 * Runs indexed loops on detached threads that take tasks from one locked queue, oldest first. A
 * SharedLoop keeps its count, body and counters in a State held by shared pointer, and posts one
 * drain task for each helper it wants. Those tasks and the caller in finish() claim indices from
 * the same atomic counter, so the loop completes even if no helper gets to it.
 */
#include "pipeline/workers/workers.h"

#include <sched.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace glyfto {

int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

struct Workers::Queue {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> tasks;
    int idle = 0;
};

Workers::Workers(int wanted) : queue_(std::make_shared<Queue>()) {
    for (int i = 0; i < wanted; ++i) {
        try {
            // The helpers live as long as the process; the queue they share
            // outlives every caller.
            std::thread([queue = queue_] {
                std::unique_lock<std::mutex> lock(queue->mutex);
                for (;;) {
                    ++queue->idle;
                    queue->posted.wait(lock, [&] { return !queue->tasks.empty(); });
                    --queue->idle;
                    std::function<void()> task = std::move(queue->tasks.front());
                    queue->tasks.pop_front();
                    lock.unlock();
                    task();
                    lock.lock();
                }
            }).detach();
            ++helpers_;
        } catch (const std::exception&) {
            break;  // fewer helpers; the callers do the rest themselves
        }
    }
}

Workers& Workers::Shared() {
    // With 4 usable cores this asks for 3 helpers, with 16 for 7.
    static Workers* const shared = new Workers(std::min(UsableCores() - 1, kMaxHelpers));
    return *shared;
}

bool Workers::post(std::function<void()> task) {
    if (helpers_ == 0) return false;
    {
        std::lock_guard<std::mutex> lock(queue_->mutex);
        queue_->tasks.push_back(std::move(task));
    }
    queue_->posted.notify_one();
    return true;
}

// Shared with the helpers, which may start after the loop has ended; they
// then find no call left and touch nothing else.
struct SharedLoop::State {
    State(int64_t n, std::function<void(int64_t)> b) : count(n), body(std::move(b)) {}
    const int64_t count;
    // Only called for an index below count, which the loop's owner still waits for.
    const std::function<void(int64_t)> body;
    std::atomic<int64_t> next{0};
    std::atomic<int64_t> done{0};
    std::mutex mutex;
    std::condition_variable finished;

    void drain() {
        // Claims one index per step, so no two threads run the same one. Each drainer also steps
        // next once past the end: with count 3 and two drainers it stops at 5.
        for (int64_t i; (i = next.fetch_add(1)) < count;) {
            body(i);
            // Without this lock the last increment and its notify could fall between finish()
            // testing the count and going to sleep, and it would never wake.
            std::lock_guard<std::mutex> lock(mutex);
            if (done.fetch_add(1) + 1 == count) finished.notify_all();
        }
    }
};

SharedLoop::SharedLoop(int64_t count, int helpers, std::function<void(int64_t)> body)
    : state_(std::make_shared<State>(std::max<int64_t>(count, 0), std::move(body))) {
    Workers& workers = Workers::Shared();
    // The smallest wins: 2 calls, with 7 helpers asked for and 3 running, post 2 drains.
    const int64_t extra = std::min<int64_t>({state_->count, helpers, workers.helpers()});
    for (int64_t k = 0; k < extra; ++k)
        if (!workers.post([state = state_] { state->drain(); })) break;
}

// Acquire pairs with the increment in drain(): a caller that sees true also sees what the bodies
// wrote.
bool SharedLoop::done() const { return state_->done.load(std::memory_order_acquire) == state_->count; }

void SharedLoop::finish() {
    state_->drain();
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->finished.wait(lock, [&] { return state_->done.load() == state_->count; });
}

}  // namespace glyfto
