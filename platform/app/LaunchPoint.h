// One running instance per user and display for an application that asks for it: the first
// start listens on a local socket in the user's runtime folder, a later start hands its files
// to it there and ends. Not part of the kits' interface.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace glyfto::kit {

class LaunchPoint {
public:
    // Before Qt starts. When an instance of signature runs on this display already, hands it
    // the files (none: it comes to the front) and returns false once it has taken them, or
    // ends the process with status 1 when it does not answer. Otherwise this process listens
    // from now on, and true is returned; also when there is no display or runtime folder to
    // tell instances apart by, and every start runs alone.
    bool Take(const std::string& signature, const std::vector<std::string>& files);

    // In the GUI thread, once Qt runs: what later starts hand over reaches arrived there.
    void Listen(std::function<void(const std::vector<std::string>& files)> arrived);

    LaunchPoint() = default;
    LaunchPoint(const LaunchPoint&) = delete;
    LaunchPoint& operator=(const LaunchPoint&) = delete;
    ~LaunchPoint();

private:
    void Serve();

    int listening_ = -1;
    std::string path_;
    unsigned long inode_ = 0;
    std::function<void(const std::vector<std::string>&)> arrived_;
    void* notifier_ = nullptr;
};

}  // namespace glyfto::kit
