#include "app/LaunchPoint.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace glyfto::kit {
namespace {

// How long a later start waits for the running instance to take its files.
constexpr int kAnswerMillis = 20000;
// How long the running instance waits for what a start that has connected sends.
constexpr int kSendMillis = 2000;

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The display the windows go to, as Qt will choose it; empty without one.
std::string displayName() {
    const std::string platform = variable("QT_QPA_PLATFORM");
    if (platform == "offscreen" || platform == "minimal") return {};
    const std::string wayland = variable("WAYLAND_DISPLAY"), x = variable("DISPLAY");
    if (!wayland.empty() && platform.rfind("xcb", 0) != 0) return "wayland-" + wayland;
    if (x.empty()) return {};
    // ":0" and ":0.0" are one display.
    const std::size_t colon = x.rfind(':'), dot = x.rfind('.');
    return "x11-" + (dot != std::string::npos && colon != std::string::npos && dot > colon ? x.substr(0, dot) : x);
}

// The user's runtime folder, or a folder of the user's own in /tmp in its place.
std::string runtimeFolder() {
    std::string folder = variable("XDG_RUNTIME_DIR");
    if (folder.empty()) {
        folder = "/tmp/glyfto-runtime-" + std::to_string(getuid());
        mkdir(folder.c_str(), 0700);
    }
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
        return {};
    return folder;
}

bool addressOf(const std::string& path, sockaddr_un* address) {
    if (path.size() >= sizeof address->sun_path) return false;
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A connection to the running instance, or -1.
int connectTo(const std::string& path) {
    sockaddr_un address;
    if (!addressOf(path, &address)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    return -1;
}

bool sendAll(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += std::size_t(n);
    }
    return true;
}

bool waitFor(int fd, short events, int millis) {
    pollfd one{fd, events, 0};
    int ready;
    do ready = poll(&one, 1, millis);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// The files, each ended by a NUL byte; the answer is one byte once they are taken.
[[noreturn]] void handOver(int fd, const std::vector<std::string>& files) {
    std::string bytes;
    for (const std::string& file : files) bytes += file + '\0';
    char answer = 0;
    const bool taken = sendAll(fd, bytes) && shutdown(fd, SHUT_WR) == 0 && waitFor(fd, POLLIN, kAnswerMillis) &&
                       read(fd, &answer, 1) == 1;
    close(fd);
    if (!taken) {
        std::fprintf(stderr, "the instance that runs already on this display does not answer\n");
        std::exit(1);
    }
    if (files.empty()) std::printf("runs already on this display: its windows come to the front\n");
    else
        std::printf("runs already on this display: its window takes %zu %s\n", files.size(),
                    files.size() == 1 ? "file" : "files");
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace

bool LaunchPoint::Take(const std::string& signature, const std::vector<std::string>& files) {
    const std::string display = displayName(), folder = runtimeFolder();
    if (display.empty() || folder.empty()) return true;
    std::string name = signature + "@" + display;
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    path_ = folder + "/" + name;

    if (const int fd = connectTo(path_); fd >= 0) handOver(fd, files);
    // Two starts at once: the first to hold the lock listens, the other then finds it.
    const std::string lockPath = path_ + ".lock";
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return true;
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (const int fd = connectTo(path_); fd >= 0) {
        close(lock);
        handOver(fd, files);
    }
    sockaddr_un address;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // What is left of an instance that ended without tidying up.
    unlink(path_.c_str());
    struct stat st;
    if (fd >= 0 && addressOf(path_, &address) && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(fd, 16) == 0 && stat(path_.c_str(), &st) == 0) {
        listening_ = fd;
        inode_ = st.st_ino;
    } else if (fd >= 0) {
        close(fd);
    }
    close(lock);
    return true;
}

void LaunchPoint::Listen(std::function<void(const std::vector<std::string>&)> arrived) {
    if (listening_ < 0) return;
    arrived_ = std::move(arrived);
    auto* notifier = new QSocketNotifier(listening_, QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, [this] { Serve(); });
    notifier_ = notifier;
}

void LaunchPoint::Serve() {
    for (;;) {
        const int fd = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::string bytes;
        char buffer[4096];
        // A start sends all at once; one that connects and says nothing is not waited for long.
        while (waitFor(fd, POLLIN, kSendMillis)) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            bytes.append(buffer, std::size_t(n));
        }
        std::vector<std::string> files;
        for (std::size_t start = 0; start < bytes.size();) {
            const std::size_t end = bytes.find('\0', start);
            if (end == std::string::npos) break;
            files.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
        if (arrived_) arrived_(files);
        sendAll(fd, "1");
        close(fd);
    }
}

LaunchPoint::~LaunchPoint() {
    delete static_cast<QSocketNotifier*>(notifier_);
    if (listening_ < 0) return;
    close(listening_);
    // Only the socket this instance made: a newer one may stand there after a crash and restart.
    struct stat st;
    if (stat(path_.c_str(), &st) == 0 && st.st_ino == inode_) unlink(path_.c_str());
}

}  // namespace glyfto::kit
