// Runs a program as a child process in a folder of its choice, with standard output and
// standard error captured.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

namespace glyfto::test {

struct Child {
    std::vector<std::string> argv;  // the program, found on PATH unless it holds a slash
    std::string cwd = ".";
    std::vector<std::string> unset;                        // variables taken away
    std::vector<std::pair<std::string, std::string>> set;  // variables set
    rlim_t file_limit = RLIM_INFINITY;                     // the largest file it may write; writes beyond fail
};

struct ChildOutcome {
    int status = -1;        // the exit status, or 128 plus the signal that ended it
    bool signaled = false;  // a signal ended it
    std::string out, err;
};

// A child that runs while the caller goes on, until Wait.
class StartedChild {
public:
    explicit StartedChild(const Child& child) {
        pid_ = fork();
        if (pid_ != 0) return;
        std::vector<char*> argv;
        for (const std::string& a : child.argv) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int fds[] = {open("/dev/null", O_RDONLY), open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                     open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
        for (int i = 0; i < 3; ++i) dup2(fds[i], i);
        for (const std::string& name : child.unset) unsetenv(name.c_str());
        for (const auto& [name, value] : child.set) setenv(name.c_str(), value.c_str(), 1);
        rlimit limit{child.file_limit, child.file_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_IGN);
        alarm(120);  // a child that waits for someone to click is ended
        if (chdir(child.cwd.c_str()) == 0) execvp(argv[0], argv.data());
        _exit(127);
    }
    StartedChild(const StartedChild&) = delete;
    StartedChild& operator=(const StartedChild&) = delete;

    pid_t pid() const { return pid_; }

    ChildOutcome Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        ChildOutcome outcome;
        outcome.signaled = WIFSIGNALED(status);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.out = ReadFile(out_);
        outcome.err = ReadFile(err_);
        return outcome;
    }

private:
    TempFolder io_;
    std::string out_ = io_.file("out"), err_ = io_.file("err");
    pid_t pid_ = -1;
};

inline ChildOutcome RunChild(const Child& child) { return StartedChild(child).Wait(); }

}  // namespace glyfto::test
