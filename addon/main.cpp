// Glyfto-Addon as a program. A file manager starts it with the selected files as arguments,
// which it converts as the file manager's own call of process_refs would: in a thread of its
// own while the application's loop runs. Every argument is a path, even one that looks like an
// option, since a selected file may be named so. Started without any, it says what it is.
#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

#include "addon/Addon.h"
#include "addon/Restore.h"
#include "app/Application.h"

namespace {

class AddonApplication : public BApplication {
public:
    explicit AddonApplication(bool withSelection)
        : BApplication("application/x-tracker-add-on"), selectionRunning_(withSelection) {
        if (withSelection) return;
        glyfto::addon::AlertMess(glyfto::addon::kStartedAsProgram);
        PostMessage(B_QUIT_REQUESTED);
    }

    // An interrupt stops the selection after the file being converted; the application ends
    // once the selection has.
    bool QuitRequested() override {
        if (selectionRunning_) {
            glyfto::addon::StopSelection();
            return false;
        }
        return BApplication::QuitRequested();
    }

    void SelectionDone() {
        selectionRunning_ = false;
        PostMessage(B_QUIT_REQUESTED);
    }

private:
    std::atomic<bool> selectionRunning_;
};

// Relative paths are taken against the working directory, as Nautilus and Caja pass them.
entry_ref refOf(const char* argument) {
    std::error_code error;
    std::filesystem::path path = argument;
    if (!path.empty() && path.is_relative()) {
        std::filesystem::path absolute = std::filesystem::absolute(path, error);
        if (!error) path = absolute;
    }
    return entry_ref(path.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        AddonApplication app(false);
        app.Run();
        return 0;
    }

    BMessage message(B_REFS_RECEIVED);
    for (int i = 1; i < argc; i++) {
        const entry_ref ref = refOf(argv[i]);
        message.AddRef("refs", &ref);
    }
    std::error_code error;
    const entry_ref directory(std::filesystem::current_path(error).string());

    // Started under the name Glyfto-Restore, it puts originals back instead.
    const bool restoring = std::filesystem::path(argv[0]).filename() == glyfto::addon::kRestoreProgram;
    bool restoreFailed = false;
    AddonApplication app(true);
    std::thread caller([&] {
        if (restoring) restoreFailed = !glyfto::addon::RestoreSelection(&message).empty();
        else process_refs(directory, &message, nullptr);
        app.SelectionDone();
    });
    app.Run();
    caller.join();
    if (restoring) return restoreFailed ? 1 : 0;
    return glyfto::addon::FailuresOfLastSelection() > 0 ? 1 : 0;
}
