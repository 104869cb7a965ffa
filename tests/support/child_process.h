// Runs a program as a child process in a folder of its choice, with standard output and
// standard error captured.
#pragma once

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

namespace glyfto::test {

struct Child {
    std::vector<std::string> argv;  // the program, found on PATH unless it holds a slash
    std::string cwd = ".";
    std::vector<std::string> unset;                           // variables taken away
    std::vector<std::pair<std::string, std::string>> set;     // variables set
    rlim_t file_limit = RLIM_INFINITY;  // the largest file it may write; writes beyond fail
};

struct ChildOutcome {
    int status = -1;  // the exit status, or 128 plus the signal that ended it
    std::string out, err;
};

inline ChildOutcome RunChild(const Child& child) {
    TempFolder io;
    const std::string out = io.file("out"), err = io.file("err");
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : child.argv) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int fds[] = {open("/dev/null", O_RDONLY), open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                     open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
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
    int status = 0;
    waitpid(pid, &status, 0);
    ChildOutcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = ReadFile(out);
    outcome.err = ReadFile(err);
    return outcome;
}

}  // namespace glyfto::test
