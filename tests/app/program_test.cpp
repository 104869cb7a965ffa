// The program itself as a child process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "support/temp_folder.h"

using glyfto::test::Exists;
using glyfto::test::ReadFile;
using glyfto::test::TempFolder;

namespace {

// Waits, without a GUI of its own, until the condition holds; false after a long while.
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The program itself, with no display at all: it runs offscreen, converts the first file of
// its command line and ends on SIGTERM with the settings saved.
TEST(DesktopProgram, WithoutADisplayConvertsItsFirstArgumentAndEndsOnASignal) {
    TempFolder files;
    TempFolder config;
    const std::string settingsFile = config.file("Glyfto_082.data");
    const std::string first = files.write("first.txt", "Gr\x81\xe1"
                                                       "e\r\n");
    const std::string second = files.write("second.txt", "Gr\x81\xe1"
                                                         "e\r\n");
    const std::string out = files.file("out.txt");
    const pid_t child = fork();
    if (child == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        execl(GLYFTO_PROGRAM, GLYFTO_PROGRAM, first.c_str(), second.c_str(), nullptr);
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // The output takes its name once it is whole.
    const std::string converted = "Gr\xc3\xbc\xc3\x9f"
                                  "e\n";
    const bool placed = WaitFor([&] { return ReadFile(first + "-N") == converted; });
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(placed) << ReadFile(out);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(Exists(second + "-N"));
    const std::string printed = ReadFile(out);
    EXPECT_NE(printed.find("BRect(l:30.0, t:50.0, r:490.0, b:148.0)\n. . . " + first), std::string::npos) << printed;
    EXPECT_EQ(ReadFile(settingsFile).size(), 28u);
}

}  // namespace
