// One running instance per user and display for an application that asks for it: the first
// start listens on a local socket in the user's runtime folder, a later start hands its files
// to it there and ends. Not part of the kits' interface.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace glyfto::kit {

class LaunchPoint {
public:
    // Before Qt starts. When an instance of signature runs on this display already, hands it
    // the files (none: it comes to the front) and ends the process with status 0 once it has
    // taken them. Returns when this process is the instance: the first start, from which on
    // this process listens, or one whose instance ended before it answered. Ends the process
    // with status 1 only when a running instance does not answer in time. Also returns where
    // there is no display or runtime folder to tell instances apart by: every start runs alone.
    void Take(const std::string& signature, const std::vector<std::string>& files);

    // In the GUI thread, once Qt runs: what a later start hands over reaches arrived there,
    // under a number for Answer. The start waits for the answer; one that is refused tries
    // again until this instance takes its files or has ended.
    void Listen(std::function<void(int handover, const std::vector<std::string>& files)> arrived);
    // In the GUI thread: tells the start whether its files were taken, and lets it go.
    void Answer(int handover, bool taken);

    LaunchPoint() = default;
    LaunchPoint(const LaunchPoint&) = delete;
    LaunchPoint& operator=(const LaunchPoint&) = delete;
    // Stops listening, and lets a start that waits for an answer go without one: it then takes
    // the place.
    ~LaunchPoint();

private:
    bool Bind();
    void Serve();

    int lock_ = -1;
    int listening_ = -1;
    std::string path_;
    unsigned long inode_ = 0;
    std::function<void(int, const std::vector<std::string>&)> arrived_;
    // The connections of the starts that wait for an answer, by their number.
    std::map<int, int> waiting_;
    int lastHandover_ = 0;
    void* notifier_ = nullptr;
};

}  // namespace glyfto::kit
