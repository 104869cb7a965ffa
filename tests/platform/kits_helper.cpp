// A program on the kits for the tests that need a process of their own: files on the command
// line, signals, an alert while the application object is being built. The mode comes in
// GLYFTO_HELPER_MODE, since every argument is taken as a file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/Application.h"
#include "interface/Alert.h"
#include "interface/Window.h"

namespace {

std::thread::id gMainThread;

class HelperApp : public BApplication {
public:
    explicit HelperApp(const char* mode) : BApplication("application/x-vnd.glyfto-helper") {
        if (std::strcmp(mode, "alert") == 0) {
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
        PostMessage(B_QUIT_REQUESTED);
    }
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
    if (std::strcmp(mode, "window") == 0) {
        (new HelperWindow)->Show();
        std::printf("ready\n");
    }
    std::fflush(stdout);
    app.Run();
    std::printf("run returned\n");
    return 0;
}
