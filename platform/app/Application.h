// The application object: its message loop runs in the main thread, which is Qt's GUI thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/Looper.h"
#include "app/Messenger.h"
#include "storage/StorageDefs.h"

class BWindow;

namespace glyfto::kit {
class LaunchPoint;
}

// How many instances of an application may run at once.
enum : uint32 {
    // One per user and display: a later start hands the files of its command line to the
    // running one, which receives them as B_REFS_RECEIVED (without files, its windows come to
    // the front), and the later start ends with status 0, once RefsReceived has had them, before
    // it shows anything. A start that finds the running one quitting, or gone before it
    // answers, runs in its place.
    B_SINGLE_LAUNCH = 0x0,
    B_MULTIPLE_LAUNCH = 0x1,
};

struct app_info {
    entry_ref ref;  // the executable
    char signature[B_MIME_TYPE_LENGTH];
};

class BApplication : public BLooper {
public:
    // Files named on the command line arrive, once Run has started, as one B_REFS_RECEIVED
    // message with all of them under "refs". SIGINT, SIGTERM and SIGHUP ask the application to quit.
    // Its windows carry the program's icon: the desktop theme's of the executable's name in
    // lower case, else the program's own resource ":/application/icon.svg".
    explicit BApplication(const char* signature);
    BApplication(const char* signature, uint32 launchFlags);
    ~BApplication() override;

    // Returns when the application quits.
    void Run() override;
    // Ends the loop; the object itself stays until its owner destroys it.
    void Quit() override;
    // Asks every window, in its own thread, as its close button does; the application quits
    // once all of them have agreed and ended.
    bool QuitRequested() override;
    virtual void RefsReceived(BMessage* message);
    void DispatchMessage(BMessage* message, BHandler* handler) override;

    status_t GetAppInfo(app_info* info) const;
    int32 CountWindows();
    // The windows in the order they were made; null past the last.
    BWindow* WindowAt(int32 index);

protected:
    void MessageQueued() override;

private:
    friend class BWindow;
    struct Window {
        BWindow* window;
        BMessenger messenger;
        BLooper::EndWatch end;
    };

    void AddWindow(BWindow* window);
    void RemoveWindow(BWindow* window);
    void TakeHandedOver(const BMessage& handed);
    void QuitAllWindows();
    void WaitForWindowThreads();

    std::string signature_;
    std::unique_ptr<glyfto::kit::LaunchPoint> launch_;
    std::mutex windowsMutex_;
    std::vector<Window> windows_;
    // Windows that have left the list, whose threads may still be ending.
    std::vector<BLooper::EndWatch> ending_;
    // Touched only in the main thread.
    bool running_ = false;
    bool ended_ = false;
    bool quitting_ = false;
    bool askAgain_ = false;
    std::atomic<bool> dispatchScheduled_{false};
};

extern BApplication* be_app;
extern BMessenger be_app_messenger;
