#include "app/Application.h"

#include <qpa/qplatformnativeinterface.h>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QSocketNotifier>
#include <QWidget>

#include <wayland-client.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/LaunchPoint.h"
#include "interface/Gui.h"
#include "interface/Window.h"

BApplication* be_app = nullptr;
BMessenger be_app_messenger;

namespace {

// Qt keeps using the argument vector it was given for as long as it runs.
std::vector<std::string> gArguments;
std::vector<char*> gArgv;
int gArgc = 0;
QApplication* gOwnQt = nullptr;

int gSignalPipe[2] = {-1, -1};
QSocketNotifier* gSignalNotifier = nullptr;
struct sigaction gOldInt;
struct sigaction gOldTerm;
struct sigaction gOldHup;

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(gSignalPipe[1], &byte, 1);
}

// The stop signals are blocked from the application's start in the thread that makes it, and so
// in every thread made after it (a thread takes its maker's mask): Qt's, the windows', the
// helpers'. A thread of their own takes them with sigwait. A signal left to whichever thread
// does not block it may be held in one that waits elsewhere (ThreadSanitizer holds it until the
// thread's next call it watches) and never reach the application.
sigset_t gStopSignals;
sigset_t gMaskBefore;
std::thread gSignalWaiter;
std::atomic<bool> gSignalsReleased{false};

void blockStopSignals() {
    sigemptyset(&gStopSignals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&gStopSignals, signal);
    pthread_sigmask(SIG_BLOCK, &gStopSignals, &gMaskBefore);
}

void unblockStopSignals() { pthread_sigmask(SIG_SETMASK, &gMaskBefore, nullptr); }

std::vector<std::string> commandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// A display that is named but cannot be opened (a leftover of an ssh session) would make Qt
// abort before the program could say anything.
bool displayOpens() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool opens = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opens;
}

void startQt() {
    // Qt gets none of the words after the program's name: each names a file, even one that
    // looks like one of Qt's options ("-platform", "-reverse").
    const std::vector<std::string> line = commandLine();
    gArguments = {line.empty() ? std::string("glyfto") : line[0]};
    // Without a desktop Qt would abort; the offscreen platform lets the program still work.
    if (!isSet("QT_QPA_PLATFORM") && isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !displayOpens()) {
        std::fprintf(stderr, "cannot open display %s, running without a window\n", std::getenv("DISPLAY"));
        gArguments.push_back("-platform");
        gArguments.push_back("offscreen");
    } else if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("QT_QPA_PLATFORM")) {
        gArguments.push_back("-platform");
        gArguments.push_back("offscreen");
    }
    gArgv.clear();
    for (std::string& argument : gArguments) gArgv.push_back(argument.data());
    gArgv.push_back(nullptr);
    gArgc = int(gArgv.size() - 1);
    gOwnQt = new QApplication(gArgc, gArgv.data());
}

void takeIcon() {
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLower();
    QIcon icon = QIcon::fromTheme(name);
    const QString own = QStringLiteral(":/application/icon.svg");
    if (icon.pixmap(48).isNull() && QFile::exists(own)) icon = QIcon(own);
    if (!icon.pixmap(48).isNull()) QApplication::setWindowIcon(icon);
}

void catchSignals() {
    if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        unblockStopSignals();
        return;
    }
    gSignalNotifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(gSignalNotifier, &QSocketNotifier::activated, [] {
        char buffer[16];
        while (read(gSignalPipe[0], buffer, sizeof buffer) > 0) {
        }
        if (be_app != nullptr) be_app->PostMessage(B_QUIT_REQUESTED);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // The handler serves a thread made before the application, which does not block them.
    sigaction(SIGINT, &action, &gOldInt);
    sigaction(SIGTERM, &action, &gOldTerm);
    sigaction(SIGHUP, &action, &gOldHup);
    gSignalsReleased = false;
    gSignalWaiter = std::thread([] {
        for (;;) {
            int signal = 0;
            if (sigwait(&gStopSignals, &signal) != 0) continue;
            if (gSignalsReleased) return;
            onSignal(signal);
        }
    });
}

// Files a later start has handed over, under "refs", and its number for the answer, under "handover".
constexpr uint32 kHandedOver = 'gHND';

BMessage refsOf(const std::vector<std::string>& files) {
    BMessage refs(B_REFS_RECEIVED);
    for (const std::string& file : files) {
        const entry_ref ref(file);
        refs.AddRef("refs", &ref);
    }
    return refs;
}

// Qt's Wayland plugin reads the connection in a thread of its own, and the GUI thread prepares
// each of that thread's reads when it handles Qt's events. A read prepared just before Qt ends
// is never read nor cancelled: the plugin's thread sees that it is to stop and leaves, and its
// other reader (of the frame events) then waits for it for ever, and with it the application.
// A round trip of the GUI thread's own returns only once every prepared read has been read;
// after it the GUI thread handles no more events, so no read is open when Qt goes.
void finishWaylandReads() {
    if (!QGuiApplication::platformName().startsWith("wayland")) return;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display =
        native == nullptr ? nullptr : static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    if (display != nullptr) wl_display_roundtrip(display);
}

void releaseSignals() {
    if (gSignalNotifier == nullptr) return;
    gSignalsReleased = true;
    pthread_kill(gSignalWaiter.native_handle(), SIGTERM);
    gSignalWaiter.join();
    sigaction(SIGINT, &gOldInt, nullptr);
    sigaction(SIGTERM, &gOldTerm, nullptr);
    sigaction(SIGHUP, &gOldHup, nullptr);
    unblockStopSignals();
    delete gSignalNotifier;
    gSignalNotifier = nullptr;
    close(gSignalPipe[0]);
    close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
}

}  // namespace

BApplication::BApplication(const char* signature) : BApplication(signature, B_MULTIPLE_LAUNCH) {}

BApplication::BApplication(const char* signature, uint32 launchFlags)
    : BLooper(signature), signature_(signature ? signature : "") {
    // The program's name, then the files.
    const std::vector<std::string> arguments = commandLine();
    std::vector<std::string> files;
    for (size_t i = 1; i < arguments.size(); i++) {
        const std::string& argument = arguments[i];
        if (argument.empty() || argument[0] == '-') continue;
        files.push_back(std::filesystem::absolute(argument).lexically_normal().string());
    }
    if (launchFlags == B_SINGLE_LAUNCH) {
        launch_ = std::make_unique<glyfto::kit::LaunchPoint>();
        launch_->Take(signature_, files);
    }

    be_app = this;
    be_app_messenger = BMessenger(this);
    blockStopSignals();
    if (QCoreApplication::instance() == nullptr) startQt();
    QApplication::setQuitOnLastWindowClosed(false);
    glyfto::kit::TakeDesktopColors();
    takeIcon();

    if (!files.empty()) {
        BMessage refs = refsOf(files);
        PostMessage(&refs);
    }
    catchSignals();
    if (launch_ != nullptr) {
        // Answered only once the files have reached RefsReceived, in the queue's order: a quit
        // queued before them ends the application first, and the start, never answered, runs in
        // its place.
        launch_->Listen([this](int handover, const std::vector<std::string>& handed) {
            BMessage message = refsOf(handed);
            message.what = kHandedOver;
            message.AddInt32("handover", handover);
            PostMessage(&message);
        });
    }
}

BApplication::~BApplication() {
    launch_.reset();
    Unregister();
    QuitAllWindows();
    WaitForWindowThreads();
    releaseSignals();
    // Lets the widgets of the windows that have ended go.
    QCoreApplication::sendPostedEvents();
    be_app = nullptr;
    be_app_messenger = BMessenger();
    if (gOwnQt != nullptr) {
        finishWaylandReads();
        delete gOwnQt;
        gOwnQt = nullptr;
    }
}

void BApplication::QuitAllWindows() {
    for (;;) {
        std::vector<Window> windows;
        {
            std::lock_guard lock(windowsMutex_);
            windows = windows_;
        }
        if (windows.empty()) return;
        for (const Window& entry : windows) {
            if (entry.window->shown_) entry.messenger.SendMessage(glyfto::kit::kQuitNow);
            else delete entry.window;
        }
        // A window's thread may be waiting for the GUI thread, so keep serving it meanwhile.
        for (;;) {
            {
                std::lock_guard lock(windowsMutex_);
                if (windows_.empty()) break;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
}

// A window leaves the list in its destructor, which runs in the window's thread before the
// thread ends; nothing the window's thread touches, Qt included, may go before the thread is
// gone. Until its loop has ended, the thread may still wait for the GUI thread.
void BApplication::WaitForWindowThreads() {
    for (;;) {
        std::vector<BLooper::EndWatch> ended;
        {
            std::lock_guard lock(windowsMutex_);
            std::erase_if(ending_, [&](const BLooper::EndWatch& end) {
                if (!end.Ended()) return false;
                ended.push_back(end);
                return true;
            });
            if (ending_.empty() && ended.empty()) return;
        }
        for (const BLooper::EndWatch& end : ended) end.Join();
        if (ended.empty()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void BApplication::Run() {
    Unlock();
    if (ended_) return;
    running_ = true;
    MessageQueued();
    QApplication::exec();
    running_ = false;
}

void BApplication::Quit() {
    if (!glyfto::kit::IsGuiThread()) {
        glyfto::kit::RunInGui([app = this] {
            if (be_app == app) app->Quit();
        });
        return;
    }
    ended_ = true;
    running_ = false;
    // Nothing is taken from now on: a later start becomes the running instance.
    launch_.reset();
    QCoreApplication::exit(0);
}

bool BApplication::QuitRequested() {
    std::vector<Window> windows;
    {
        std::lock_guard lock(windowsMutex_);
        if (windows_.empty()) return true;
        // The windows are being asked already; if one says no, they are asked once more.
        if (quitting_) {
            askAgain_ = true;
            return false;
        }
        quitting_ = true;
        windows = windows_;
    }
    for (const Window& entry : windows) entry.messenger.SendMessage(B_QUIT_REQUESTED);
    return false;
}

void BApplication::RefsReceived(BMessage*) {}

void BApplication::TakeHandedOver(const BMessage& handed) {
    int32 handover = 0;
    handed.FindInt32("handover", &handover);
    // Files handed to an application that is ending would be lost: the start that brings them
    // tries again, and takes the place once this one has ended.
    const bool taken = !quitting_;
    if (taken) {
        BMessage refs(handed);
        refs.what = B_REFS_RECEIVED;
        entry_ref ref;
        if (refs.FindRef("refs", 0, &ref) == B_OK) RefsReceived(&refs);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            top->raise();
            top->activateWindow();
        }
    }
    // RefsReceived may have ended the application, which lets the start go unanswered.
    if (launch_ != nullptr) launch_->Answer(handover, taken);
}

void BApplication::DispatchMessage(BMessage* message, BHandler* handler) {
    switch (message->what) {
        case B_REFS_RECEIVED: RefsReceived(message); break;
        case kHandedOver: TakeHandedOver(*message); break;

        case glyfto::kit::kWindowGone: {
            bool allGone;
            {
                std::lock_guard lock(windowsMutex_);
                allGone = windows_.empty();
            }
            if (quitting_ && allGone) Quit();
            break;
        }

        case glyfto::kit::kQuitRefused:
            quitting_ = false;
            if (askAgain_) {
                askAgain_ = false;
                QuitRequested();
            }
            break;

        default: BLooper::DispatchMessage(message, handler); break;
    }
}

void BApplication::MessageQueued() {
    if (dispatchScheduled_.exchange(true)) return;
    glyfto::kit::RunInGui([app = this] {
        if (be_app != app) return;
        app->dispatchScheduled_ = false;
        while (app->running_ && app->DispatchNext()) {
        }
    });
}

status_t BApplication::GetAppInfo(app_info* info) const {
    if (info == nullptr) return B_BAD_VALUE;
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return B_ERROR;
    info->ref = entry_ref(executable.string());
    std::strncpy(info->signature, signature_.c_str(), sizeof info->signature - 1);
    info->signature[sizeof info->signature - 1] = '\0';
    return B_OK;
}

int32 BApplication::CountWindows() {
    std::lock_guard lock(windowsMutex_);
    return int32(windows_.size());
}

BWindow* BApplication::WindowAt(int32 index) {
    std::lock_guard lock(windowsMutex_);
    return index >= 0 && size_t(index) < windows_.size() ? windows_[index].window : nullptr;
}

void BApplication::AddWindow(BWindow* window) {
    std::lock_guard lock(windowsMutex_);
    windows_.push_back({window, BMessenger(window), window->WatchEnd()});
}

void BApplication::RemoveWindow(BWindow* window) {
    // Posted under the lock: once a window is seen gone, its thread no longer reaches the
    // application, which may then go (after waiting for that thread's end).
    std::lock_guard lock(windowsMutex_);
    std::erase_if(windows_, [&](const Window& entry) {
        if (entry.window != window) return false;
        ending_.push_back(entry.end);
        return true;
    });
    PostMessage(glyfto::kit::kWindowGone);
}
