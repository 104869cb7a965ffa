// The application in a process of its own: files on its command line, SIGINT and SIGTERM,
// and an alert while the application object is being built.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace {

// The status is the raw value from waitpid. It stays -1 if no helper was started, which WIFEXITED
// does not take for a normal exit on Linux, so the tests stop at their first assertion.
struct Outcome {
    std::string out;
    int status = -1;
};

// Runs the helper in that mode with the arguments, without a display; with a signal, sends
// it once the helper has written "ready". With a display named, standard error is read too.
Outcome runHelper(const std::string& mode, std::vector<std::string> arguments, int signal = 0,
                  const std::string& display = "") {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    if (!display.empty()) posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<std::string> environment = {"GLYFTO_HELPER_MODE=" + mode};
    if (!display.empty()) environment.push_back("DISPLAY=" + display);
    for (char** variable = environ; *variable != nullptr; variable++) {
        const std::string entry = *variable;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The inherited display settings are dropped so that the helper cannot reach
        // the desktop the tests run on.
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
            environment.push_back(entry);
    }
    arguments.insert(arguments.begin(), KITS_HELPER);
    // The pointers lead into the strings of arguments, which must not change from here until the
    // spawn.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child;
    const int spawned = posix_spawn(&child, KITS_HELPER, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // As long as the parent holds a write end, read would wait forever instead of reporting the
    // end of the output.
    close(pipeEnds[1]);
    Outcome outcome;
    if (spawned != 0) {
        close(pipeEnds[0]);
        return outcome;
    }
    char buffer[256];
    bool signalled = false;
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        outcome.out.append(buffer, size_t(n));
        // The whole output is searched, not just the latest piece, because the word may arrive
        // split over two reads.
        if (signal != 0 && !signalled && outcome.out.find("ready\n") != std::string::npos) {
            kill(child, signal);
            signalled = true;
        }
    }
    close(pipeEnds[0]);
    // Waiting comes after the output is drained: a helper blocked on a full pipe would never exit.
    waitpid(child, &outcome.status, 0);
    return outcome;
}

// The relative name is completed with the working directory, the path with a blank stays one file,
// and -option yields no ref.
TEST(Application, FilesOnTheCommandLineArriveAsOneRefsReceivedAfterTheConstructor) {
    const std::string cwd = std::filesystem::current_path().string();
    const Outcome outcome = runHelper("refs", {"one.txt", "/tmp/two words.txt", "-option"});
    ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.out;
    EXPECT_EQ(WEXITSTATUS(outcome.status), 0);
    EXPECT_EQ(outcome.out, "constructed\nref " + cwd +
                               "/one.txt\nref /tmp/two words.txt\n"
                               "refs done\nrun returned\n");
}

// A normal exit with status 0 shows that the signal was handled: a process killed by it would fail
// WIFEXITED.
TEST(Application, SignalsAskTheWindowsToQuitInTheirThreadsAndRunReturns) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const Outcome outcome = runHelper("window", {}, signal);
        ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.out;
        EXPECT_EQ(WEXITSTATUS(outcome.status), 0);
        EXPECT_EQ(outcome.out, "constructed\nready\nwindow asked to quit in its own thread\nrun returned\n");
    }
}

TEST(Application, AlertWhileTheApplicationIsBuiltAnswersWithoutADesktop) {
    const Outcome outcome = runHelper("alert", {});
    ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.out;
    EXPECT_EQ(WEXITSTATUS(outcome.status), 0);
    EXPECT_EQ(outcome.out, "alert answered 0\nconstructed\nrun returned\n");
}

// The helper is pointed at display :97, where no server is expected to answer, and must then
// behave as it does without any display, up to quitting on SIGTERM.
TEST(Application, ADisplayThatCannotBeOpenedIsNamedAndTheProgramRunsWithoutIt) {
    const Outcome outcome = runHelper("window", {}, SIGTERM, ":97");
    ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.out;
    EXPECT_EQ(WEXITSTATUS(outcome.status), 0);
    // Qt may add notes of its own on standard error.
    EXPECT_EQ(outcome.out.rfind("cannot open display :97, running without a window\n", 0), 0u) << outcome.out;
    EXPECT_NE(outcome.out.find("window asked to quit in its own thread\nrun returned\n"), std::string::npos)
        << outcome.out;
}

}  // namespace
