// Helper threads started once for the process and shared by every run, so
// that converting a small file pays for no thread start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace glyfto {

// The cores this process may run on (its affinity mask), at least 1.
int UsableCores();

class Workers {
public:
    // The process's helpers, started on first use: one fewer than the usable
    // cores, at most kMaxHelpers. None on one core.
    static Workers& Shared();
    static constexpr int kMaxHelpers = 7;

    int helpers() const { return helpers_; }
    // Runs task on the next free helper. False when there is none at all.
    bool post(std::function<void()> task);

    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

private:
    explicit Workers(int wanted);
    struct Queue;
    std::shared_ptr<Queue> queue_;
    int helpers_ = 0;
};

// Calls body(i) for every i below count on at most `helpers` shared helpers
// while the caller goes on. finish() takes part in the calls not begun yet and
// returns when every call has returned; so does the end of the loop. Since the
// caller takes part, a loop started from a helper cannot wait on itself.
class SharedLoop {
public:
    SharedLoop(int64_t count, int helpers, std::function<void(int64_t)> body);
    ~SharedLoop() { finish(); }
    SharedLoop(const SharedLoop&) = delete;
    SharedLoop& operator=(const SharedLoop&) = delete;

    // Every call has returned.
    bool done() const;
    void finish();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace glyfto
