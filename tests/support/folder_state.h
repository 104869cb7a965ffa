// What a folder holds, for checking that a run changed nothing it should not,
// and a file system of its own for running out of space or attributes.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "support/temp_folder.h"

namespace glyfto::test {

// How FolderState shows a file: short ones by their content, long ones by
// their size and a hash, so that a failing comparison stays readable.
inline std::string FileEntry(const std::string& content) {
    if (content.size() <= 64) return "file " + content;
    return "file of " + std::to_string(content.size()) + " bytes, hash " +
           std::to_string(std::hash<std::string>{}(content));
}

// Every name in the folder and below with what it is: a file's content, a
// link's target, or its kind.
inline std::map<std::string, std::string> FolderState(const std::string& folder) {
    std::map<std::string, std::string> state;
    namespace fs = std::filesystem;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), folder).string();
        struct stat st;
        if (lstat(it->path().c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) state[name] = "link to " + fs::read_symlink(it->path()).string();
        else if (S_ISDIR(st.st_mode)) state[name] = "folder";
        else if (S_ISFIFO(st.st_mode)) state[name] = "fifo";
        else state[name] = FileEntry(ReadFile(it->path().string()));
    }
    return state;
}

// Names of hidden files a run left behind.
inline std::vector<std::string> HiddenFilesIn(const std::string& folder) {
    std::vector<std::string> hidden;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".glyfto-") != std::string::npos) hidden.push_back(name);
    }
    return hidden;
}

// A file system of its own on a scratch folder (a tmpfs of a few pages, a
// ramfs without user attributes); root only.
class MountedFolder {
public:
    MountedFolder(const char* type, const char* data) {
        if (geteuid() != 0) return;
        mounted_ = mount(type, folder_.path().c_str(), type, 0, data) == 0;
    }
    ~MountedFolder() {
        if (mounted_) umount2(folder_.path().c_str(), MNT_DETACH);
    }
    MountedFolder(const MountedFolder&) = delete;
    MountedFolder& operator=(const MountedFolder&) = delete;

    bool mounted() const { return mounted_; }
    const TempFolder& folder() const { return folder_; }

private:
    TempFolder folder_;
    bool mounted_ = false;
};

}  // namespace glyfto::test
