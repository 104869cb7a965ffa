// A program on the kits for the tests that need a process of their own: files on the command
// line, signals, an alert while the application object is being built, one instance per
// display. The mode comes in GLYFTO_HELPER_MODE, since every argument is taken as a file.
#include <QEventLoop>
#include <QSocketNotifier>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "app/Application.h"
#include "interface/Alert.h"
#include "interface/Window.h"

namespace {

std::thread::id gMainThread;

bool isMode(const char* mode, const char* name) { return std::strcmp(mode, name) == 0; }

// The modes of one instance per display: "single" runs until a stop signal; "single-slow"
// listens, then waits for a line on standard input before it goes on; "single-ending" asks
// itself to quit at once and, while its window is asked, waits for a line before it handles
// anything else; "single-quit-queued" (and "single-quit-queued-window", with a window) listens,
// waits for a line, then asks itself to quit and, before that is handled, serves the starts that
// come until another line.
bool isSingle(const char* mode) { return std::strncmp(mode, "single", 6) == 0; }

void awaitLine(const char* saying) {
    std::printf("%s\n", saying);
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
}

// Qt's events, the starts' connections among them, are served meanwhile; the application's
// messages wait for Run.
void serveUntilLine(const char* saying) {
    std::printf("%s\n", saying);
    std::fflush(stdout);
    QEventLoop loop;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    loop.exec();
    std::string line;
    std::getline(std::cin, line);
}

bool isQuitQueued(const char* mode) { return std::strncmp(mode, "single-quit-queued", 18) == 0; }

class HelperApp : public BApplication {
public:
    explicit HelperApp(const char* mode)
        : BApplication("application/x-vnd.glyfto-helper", isSingle(mode) ? B_SINGLE_LAUNCH : B_MULTIPLE_LAUNCH),
          single_(isSingle(mode)),
          ending_(isMode(mode, "single-ending")) {
        if (isMode(mode, "single-slow")) awaitLine("listens");
        if (ending_) PostMessage(B_QUIT_REQUESTED);
        if (isQuitQueued(mode)) {
            awaitLine("listens");
            PostMessage(B_QUIT_REQUESTED);
            serveUntilLine("quit queued");
        }
        if (isMode(mode, "alert")) {
            BAlert* alert = new BAlert("Outsch", "Glyfto-AddOn", " Outch ");
            alert->SetShortcut(0, B_ENTER);
            std::printf("alert answered %d\n", int(alert->Go()));
            PostMessage(B_QUIT_REQUESTED);
        }
        std::printf("constructed\n");
    }

    void RefsReceived(BMessage* message) override {
        entry_ref ref;
        for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; i++) std::printf("ref %s\n", ref.path.c_str());
        std::printf("refs done\n");
        std::fflush(stdout);
        if (!single_) PostMessage(B_QUIT_REQUESTED);
    }

    bool QuitRequested() override {
        const bool agreed = BApplication::QuitRequested();
        if (ending_) awaitLine("ending");
        return agreed;
    }

private:
    const bool single_;
    const bool ending_;
};

class HelperWindow : public BWindow {
public:
    HelperWindow() : BWindow(BRect(10, 10, 100, 100), "Helper", B_TITLED_WINDOW, 0) {}

    bool QuitRequested() override {
        std::printf("window asked to quit %s\n",
                    std::this_thread::get_id() == gMainThread ? "in the main thread" : "in its own thread");
        std::fflush(stdout);
        return true;
    }
};

}  // namespace

int main() {
    gMainThread = std::this_thread::get_id();
    const char* mode = std::getenv("GLYFTO_HELPER_MODE");
    if (mode == nullptr) return 2;
    HelperApp app(mode);
    if (isMode(mode, "window") || isMode(mode, "single-ending") || isMode(mode, "single-quit-queued-window")) {
        (new HelperWindow)->Show();
        std::printf("ready\n");
    }
    std::fflush(stdout);
    app.Run();
    std::printf("run returned\n");
    return 0;
}
