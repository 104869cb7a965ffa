// One instance per display, with the kits' helper as the instances: two starts at once, and
// a start whose running instance is slow, ends, or is gone while the start waits for it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr auto kPatience = std::chrono::minutes(2);

// A start of the helper on a display of its own name (there is no server: the windows go
// to the offscreen platform), with its standard input and output held by the test.
class Start {
public:
    Start(const std::string& mode, const fs::path& runtime, const std::vector<std::string>& files) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<std::string> environment = {"GLYFTO_HELPER_MODE=" + mode, "DISPLAY=:4711",
                                                "XDG_RUNTIME_DIR=" + runtime.string()};
        for (char** variable = environ; *variable != nullptr; variable++) {
            const std::string entry = *variable;
            if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
                entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 &&
                entry.rfind("GLYFTO_HELPER_MODE=", 0) != 0)
                environment.push_back(entry);
        }
        std::vector<std::string> arguments = {KITS_HELPER};
        arguments.insert(arguments.end(), files.begin(), files.end());
        std::vector<char*> argv, envp;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, KITS_HELPER, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }

    ~Start() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0) close(input_);
        if (output_ >= 0) close(output_);
    }

    // Takes what the start has written so far.
    void Read() {
        while (output_ >= 0) {
            pollfd one{output_, POLLIN, 0};
            if (poll(&one, 1, 0) <= 0) return;
            char buffer[512];
            const ssize_t n = read(output_, buffer, sizeof buffer);
            if (n > 0) {
                out.append(buffer, size_t(n));
                continue;
            }
            close(output_);
            output_ = -1;
        }
    }

    // Whether the output holds the text, read until it does, the output ends or patience does.
    bool Says(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        for (Read(); out.find(text) == std::string::npos; Read()) {
            if (output_ < 0 || std::chrono::steady_clock::now() > deadline) return false;
            pollfd one{output_, POLLIN, 0};
            poll(&one, 1, 100);
        }
        return true;
    }

    void Answer() { ASSERT_EQ(write(input_, "\n", 1), 1); }
    void Signal(int signal) { kill(pid_, signal); }

    // The exit status, or -1 after a signal; the whole output is read first.
    int Ended() {
        Says(std::string(1, '\0'));
        if (status_ < 0 && waitpid(pid_, &status_, 0) != pid_) return -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

    pid_t Pid() const { return pid_; }

    std::string out;

private:
    pid_t pid_ = -1;
    int status_ = -1;
    int input_ = -1;
    int output_ = -1;
};

class LaunchPoint : public ::testing::Test {
protected:
    void SetUp() override {
        runtime_ = fs::temp_directory_path() / ("launch-test-" + std::to_string(getpid()));
        fs::remove_all(runtime_);
        fs::create_directory(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
        for (const char* name : {"a.txt", "b.txt"}) std::ofstream(runtime_ / name) << "K\x84se\r\n";
    }
    void TearDown() override { fs::remove_all(runtime_); }

    std::string File(const char* name) const { return (runtime_ / name).string(); }

    // The socket that the running instance listens on.
    std::string Socket() const {
        for (const fs::directory_entry& entry : fs::directory_iterator(runtime_))
            if (entry.is_socket()) return entry.path().string();
        return "";
    }

    fs::path runtime_;
};

// Whether a start's connection to the socket waits there, not yet taken by its listener: the
// kernel's table shows it in state 02 until then, in 03 once taken.
bool connectionWaits(const std::string& socket) {
    std::ifstream table("/proc/net/unix");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string number, holds, protocol, flags, type, state, inode, path;
        if (fields >> number >> holds >> protocol >> flags >> type >> state >> inode >> path && path == socket &&
            state == "02")
            return true;
    }
    return false;
}

bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        poll(nullptr, 0, 5);
    }
    return true;
}

// The start that has become the running instance took its own file, and ends on SIGTERM.
void expectRunsWith(Start& start, const std::string& file) {
    EXPECT_TRUE(start.Says("ref " + file + "\nrefs done\n")) << start.out;
    start.Signal(SIGTERM);
    EXPECT_EQ(start.Ended(), 0) << start.out;
    EXPECT_NE(start.out.find("run returned\n"), std::string::npos) << start.out;
}

const std::string kHandedOver = "runs already on this display: its window takes 1 file\n";

TEST_F(LaunchPoint, TwoStartsAtOnceMakeOneInstanceThatTakesBothFiles) {
    Start one("single", runtime_, {File("a.txt")});
    Start other("single", runtime_, {File("b.txt")});
    ASSERT_TRUE(waitUntil([&] {
        one.Read();
        other.Read();
        return one.out == kHandedOver || other.out == kHandedOver;
    })) << one.out + "\n---\n" + other.out;
    const bool oneHanded = one.out == kHandedOver;
    Start& handing = oneHanded ? one : other;
    Start& running = oneHanded ? other : one;
    EXPECT_EQ(handing.Ended(), 0) << handing.out;
    EXPECT_TRUE(running.Says("ref " + File(oneHanded ? "a.txt" : "b.txt") + "\nrefs done\n")) << running.out;
    expectRunsWith(running, File(oneHanded ? "b.txt" : "a.txt"));
}

TEST_F(LaunchPoint, AStartWaitsForAnInstanceThatIsSlowToServe) {
    Start running("single-slow", runtime_, {});
    ASSERT_TRUE(running.Says("listens\n")) << running.out;
    const std::string socket = Socket();
    Start start("single", runtime_, {File("a.txt")});
    ASSERT_TRUE(waitUntil([&] { return connectionWaits(socket); }));
    running.Answer();
    EXPECT_EQ(start.Ended(), 0) << start.out;
    EXPECT_EQ(start.out, kHandedOver);
    expectRunsWith(running, File("a.txt"));
}

// A start whose file the running instance takes while a quit of its own waits before it: that
// instance handles the file before it ends, or the start runs in its place with it.
TEST_F(LaunchPoint, AStartHandingOverToAnInstanceWithAQuitQueuedHasItsFileHandled) {
    for (const char* mode : {"single-quit-queued", "single-quit-queued-window"}) {
        SCOPED_TRACE(mode);
        Start running(mode, runtime_, {});
        ASSERT_TRUE(running.Says("listens\n")) << running.out;
        const std::string socket = Socket();
        Start start("single", runtime_, {File("a.txt")});
        ASSERT_TRUE(waitUntil([&] { return connectionWaits(socket); }));
        running.Answer();
        ASSERT_TRUE(running.Says("quit queued\n")) << running.out;
        ASSERT_TRUE(waitUntil([&] { return !connectionWaits(socket); }));
        running.Answer();
        EXPECT_EQ(running.Ended(), 0) << running.out;
        ASSERT_TRUE(waitUntil([&] {
            start.Read();
            return start.out == kHandedOver || start.out.find("refs done\n") != std::string::npos;
        })) << start.out;
        if (start.out == kHandedOver) {
            EXPECT_EQ(start.Ended(), 0) << start.out;
            EXPECT_NE(running.out.find("ref " + File("a.txt") + "\nrefs done\n"), std::string::npos) << running.out;
        } else {
            expectRunsWith(start, File("a.txt"));
        }
    }
}

// A start that has handed its file over, or is about to, to an instance that will not take it:
// it becomes the running instance itself, with its file.
struct GoneCase {
    const char* what;
    const char* mode;
    const char* saying;
    // Ended before the start comes, with its socket still listening in another process.
    bool endsFirst;
    void (*whileTheStartWaits)(Start& running);
};

const GoneCase kGoneCases[] = {
    {"a socket that a child of an ended instance keeps", "single", "constructed\n", true, nullptr},
    {"an instance killed before it answers", "single-slow", "listens\n", false,
     [](Start& running) { running.Signal(SIGKILL); }},
    {"an instance that is ending", "single-ending", "ending\n", false, [](Start& running) { running.Answer(); }},
};

int listenAt(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST_F(LaunchPoint, AStartWhoseInstanceDoesNotTakeItsFileBecomesTheInstance) {
    for (const GoneCase& gone : kGoneCases) {
        SCOPED_TRACE(gone.what);
        Start running(gone.mode, runtime_, {});
        ASSERT_TRUE(running.Says(gone.saying)) << running.out;
        const std::string socket = Socket();
        ASSERT_FALSE(socket.empty());
        int kept = -1;
        if (gone.endsFirst) {
            running.Signal(SIGTERM);
            EXPECT_EQ(running.Ended(), 0) << running.out;
            kept = listenAt(socket);
            ASSERT_GE(kept, 0);
        }
        {
            Start start("single", runtime_, {File("a.txt")});
            if (gone.whileTheStartWaits != nullptr) {
                EXPECT_TRUE(waitUntil([&] { return connectionWaits(socket); }));
                gone.whileTheStartWaits(running);
            }
            expectRunsWith(start, File("a.txt"));
        }
        running.Ended();
        EXPECT_EQ(running.out.find("ref "), std::string::npos) << running.out;
        if (kept >= 0) close(kept);
    }
}

}  // namespace
