#include "app/LaunchPoint.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace glyfto::kit {
namespace {

// How long a later start waits for the running instance to take its files.
constexpr int kAnswerMillis = 20000;
// How long the running instance waits for what a start that has connected sends.
constexpr int kSendMillis = 2000;
// How often a later start looks again whether the running instance is still there.
constexpr int kRetryMillis = 50;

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

// A connection to the running instance, or -1; without waiting, for an instance whose queue
// of connections is full does not take one soon.
int connectTo(const std::string& path) {
    sockaddr_un address;
    if (!addressOf(path, &address)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    return -1;
}

bool waitFor(int fd, short events, int millis) {
    pollfd one{fd, events, 0};
    int ready;
    do ready = poll(&one, 1, millis);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// On a socket that does not wait, waits up to millis each time it is full.
bool sendAll(int fd, const std::string& bytes, int millis) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && waitFor(fd, POLLOUT, millis)) continue;
        if (n <= 0) return false;
        sent += std::size_t(n);
    }
    return true;
}

// The lock file holds two locks of the process (not of an open file: a child made with fork and
// never executing another program holds neither, though it keeps the listening socket open):
// the door, held for a moment by whoever looks at or changes who listens; the place, held by
// the listening instance for as long as it runs. Under the door, the place is held exactly
// when its holder listens.
constexpr off_t kDoor = 0;
constexpr off_t kPlace = 1;

struct flock byteOf(off_t byte, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    return range;
}

bool lockByte(int fd, off_t byte, short type, bool wait) {
    struct flock range = byteOf(byte, type);
    int result;
    do result = fcntl(fd, wait ? F_SETLKW : F_SETLK, &range);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool placeHeld(int fd) {
    struct flock range = byteOf(kPlace, F_WRLCK);
    return fcntl(fd, F_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

using Clock = std::chrono::steady_clock;

int millisLeft(Clock::time_point deadline) {
    return int(std::max<Clock::rep>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
}

// The files, each ended by a NUL byte; the answer is one byte once they are taken. False when
// the instance closes without it (it refused them or is ending), or lets go of its place.
bool handOver(int fd, int lock, const std::vector<std::string>& files, Clock::time_point deadline) {
    std::string bytes;
    for (const std::string& file : files) bytes += file + '\0';
    bool taken = false;
    if (sendAll(fd, bytes, millisLeft(deadline)) && shutdown(fd, SHUT_WR) == 0) {
        for (;;) {
            // Looked at first: an instance answers before it lets go of its place, and one that
            // has ended may have left its socket open in a child of its own.
            const bool held = placeHeld(lock);
            if (waitFor(fd, POLLIN, held ? std::min(millisLeft(deadline), kRetryMillis) : 0)) {
                char answer = 0;
                taken = read(fd, &answer, 1) == 1;
                break;
            }
            if (!held || millisLeft(deadline) == 0) break;
        }
    }
    close(fd);
    return taken;
}

[[noreturn]] void endHandedOver(const std::vector<std::string>& files) {
    if (files.empty()) std::printf("runs already on this display: its windows come to the front\n");
    else
        std::printf("runs already on this display: its window takes %zu %s\n", files.size(),
                    files.size() == 1 ? "file" : "files");
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace

void LaunchPoint::Take(const std::string& signature, const std::vector<std::string>& files) {
    const std::string display = displayName(), folder = runtimeFolder();
    if (display.empty() || folder.empty()) return;
    std::string name = signature + "@" + display;
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    path_ = folder + "/" + name;
    const std::string lockPath = path_ + ".lock";
    lock_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_ < 0) return;

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kAnswerMillis);
    for (;;) {
        lockByte(lock_, kDoor, F_WRLCK, true);
        const bool placeFree = lockByte(lock_, kPlace, F_WRLCK, false);
        if (placeFree && Bind()) {
            lockByte(lock_, kDoor, F_UNLCK, false);
            return;
        }
        // Where no start can listen, or the folder keeps no locks, every start runs alone.
        if (placeFree || (errno != EAGAIN && errno != EACCES)) {
            close(lock_);
            lock_ = -1;
            return;
        }
        const int fd = connectTo(path_);
        lockByte(lock_, kDoor, F_UNLCK, false);
        if (fd >= 0 && handOver(fd, lock_, files, deadline)) {
            close(lock_);
            endHandedOver(files);
        }
        if (millisLeft(deadline) == 0 && placeHeld(lock_)) {
            std::fprintf(stderr, "the instance that runs already on this display does not answer\n");
            std::exit(1);
        }
        // Refused by an instance that is ending, or one that cannot be reached yet.
        if (placeHeld(lock_)) poll(nullptr, 0, std::min(millisLeft(deadline), kRetryMillis));
    }
}

bool LaunchPoint::Bind() {
    sockaddr_un address;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // What is left of an instance that ended without tidying up.
    unlink(path_.c_str());
    struct stat st;
    if (fd >= 0 && addressOf(path_, &address) && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(fd, 16) == 0 && stat(path_.c_str(), &st) == 0) {
        listening_ = fd;
        inode_ = st.st_ino;
        return true;
    }
    if (fd >= 0) close(fd);
    return false;
}

void LaunchPoint::Listen(std::function<void(int, const std::vector<std::string>&)> arrived) {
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
        const int handover = ++lastHandover_;
        waiting_[handover] = fd;
        arrived_(handover, files);
    }
}

void LaunchPoint::Answer(int handover, bool taken) {
    const auto waiting = waiting_.find(handover);
    if (waiting == waiting_.end()) return;
    if (taken) sendAll(waiting->second, "1", kSendMillis);
    close(waiting->second);
    waiting_.erase(waiting);
}

LaunchPoint::~LaunchPoint() {
    delete static_cast<QSocketNotifier*>(notifier_);
    notifier_ = nullptr;
    // Unanswered: those starts bring their files again, and one of them takes the place.
    for (const auto& [handover, fd] : waiting_) close(fd);
    waiting_.clear();
    if (listening_ >= 0) {
        // Under the door, so that no start finds the place held and the socket gone.
        lockByte(lock_, kDoor, F_WRLCK, true);
        close(listening_);
        // Only the socket this instance made: a newer one may stand there after a crash and restart.
        struct stat st;
        if (stat(path_.c_str(), &st) == 0 && st.st_ino == inode_) unlink(path_.c_str());
    }
    // Lets go of the door and the place.
    if (lock_ >= 0) close(lock_);
}

}  // namespace glyfto::kit
