// Times one shell command for bench/run.sh: glyfto-bench-time COMMAND prints
// "wall-ns cpu-ns peak-kib" of the command and everything it started, and
// fails when the command fails. glyfto-bench-time --touch GIB first takes
// and frees that much memory, page by page.
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long long nanosecondsOf(const timeval& t) { return t.tv_sec * 1000000000LL + t.tv_usec * 1000LL; }

// On a virtual machine, memory the host has taken back is slow on its first
// touch; touching it before the timing keeps that out of every run.
int touchFile(long gib) {
    const std::size_t bytes = static_cast<std::size_t>(gib) << 30;
    void* region = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return 1;
    const long page = sysconf(_SC_PAGESIZE);
    for (std::size_t at = 0; at < bytes; at += static_cast<std::size_t>(page))
        static_cast<volatile char*>(region)[at] = 1;
    munmap(region, bytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--touch") == 0) return touchFile(std::strtol(argv[2], nullptr, 10));
    if (argc != 2) {
        std::fprintf(stderr, "usage: glyfto-bench-time COMMAND | --touch GIB\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", argv[1], static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return 1;
    const auto wall = std::chrono::steady_clock::now() - start;
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    std::printf("%lld %lld %ld\n", static_cast<long long>(std::chrono::nanoseconds(wall).count()),
                nanosecondsOf(usage.ru_utime) + nanosecondsOf(usage.ru_stime), usage.ru_maxrss);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
