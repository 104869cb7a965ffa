// Tells, from what the kernel shows of a child process, when it has done all it can with the
// input it was given so far: it has taken everything from its pipe and every thread of it
// sleeps, none having run between two looks.
#pragma once

#include <sys/ioctl.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace glyfto::test {

namespace detail {

// Each thread's state and its counts of switches away from the processor, which grow each
// time it has run; empty once the process has ended.
inline std::map<std::string, std::string> ThreadActivity(pid_t pid) {
    std::map<std::string, std::string> activity;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream status(task.path() / "status");
        std::string line, seen;
        while (std::getline(status, line)) {
            if (line.rfind("State:", 0) == 0 || line.find("ctxt_switches:") != std::string::npos) seen += line + "\n";
        }
        activity[task.path().filename().string()] = seen;
    }
    return activity;
}

inline bool AllAsleep(const std::map<std::string, std::string>& activity) {
    for (const auto& [thread, seen] : activity) {
        // A zombie has ended: it does nothing more either.
        if (seen.find("State:\tS") == std::string::npos && seen.find("State:\tZ") == std::string::npos) return false;
    }
    return true;
}

}  // namespace detail

// Waits until the child has read all there is in the pipe (either end of it) and waits for
// more, or has ended; false if that has not come after two minutes.
inline bool WaitUntilIdleOnInput(pid_t child, int pipe_fd) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::map<std::string, std::string> before;
    while (std::chrono::steady_clock::now() < deadline) {
        int unread = -1;
        std::map<std::string, std::string> now;
        if (ioctl(pipe_fd, FIONREAD, &unread) == 0 && unread == 0) now = detail::ThreadActivity(child);
        if (!now.empty() && detail::AllAsleep(now) && now == before) return true;
        before = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace glyfto::test
