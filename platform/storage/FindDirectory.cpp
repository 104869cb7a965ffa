/*
 * Finds the user's settings folder from the environment, with the password database as a fallback,
 * and the program's own folder from the proc file system. Both results are handed out through the
 * caller's BPath.
 */
#include "storage/FindDirectory.h"

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

std::string settingsFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return config;
    const char* home = std::getenv("HOME");
    // Without an absolute HOME, the home folder recorded for the real user id is taken.
    if (home == nullptr || home[0] != '/') {
        const passwd* user = ::getpwuid(::getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return {};
    return std::string(home) + "/.config";
}

// Makes path and its missing parents, each with mode 0700.
bool makeFolders(const std::string& path) {
    struct stat st;
    // stat follows links, so a link to a folder will do; anything else in the way is a failure.
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::size_t slash = path.find_last_of('/');
    // For /a/b/c with only /a present, this makes /a/b first. A slash at 0 means the parent is the
    // root, which ends the recursion.
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash))) return false;
    // EEXIST means that someone else made it since the stat.
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

status_t find_directory(directory_which which, BPath* path, bool create) {
    if (which != B_USER_SETTINGS_DIRECTORY || path == nullptr) return B_BAD_VALUE;
    std::string folder = settingsFolder();
    if (folder.empty()) return B_ENTRY_NOT_FOUND;
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (!create || !makeFolders(folder)) return B_ENTRY_NOT_FOUND;
    }
    return path->SetTo(folder.c_str());
}

status_t find_app_directory(BPath* path) {
    if (path == nullptr) return B_BAD_VALUE;
    char executable[PATH_MAX];
    // readlink writes no terminator, so one byte is kept back for it.
    ssize_t n = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (n <= 0) return B_ENTRY_NOT_FOUND;
    executable[n] = '\0';
    BPath file(executable);
    return file.GetParent(path);
}
