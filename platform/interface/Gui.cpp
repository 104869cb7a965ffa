#include "interface/Gui.h"

#include <QApplication>
#include <QPalette>
#include <QThread>

#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

namespace glyfto::kit {
namespace {

// The calls queued for the GUI thread, in the order they were queued. Never destroyed: Qt may
// let go of its last wake-ups while the process ends.
struct Calls {
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
};
Calls& calls() {
    static Calls* const queued = new Calls;
    return *queued;
}

// One call's way through Qt's event queue to the GUI thread: there it runs the first call
// waiting. A wake-up that Qt lets go of unrun (no application, or it ends) drops that call
// instead, so that what the call holds goes and a promise it keeps breaks.
class Wake {
public:
    ~Wake() { Take(); }
    void Run() {
        if (std::function<void()> call = Take()) call();
    }

private:
    std::function<void()> Take() {
        // Qt may let go of a wake-up in another thread than the one that ran it.
        if (taken_.exchange(true)) return {};
        std::lock_guard lock(calls().mutex);
        std::function<void()> first = std::move(calls().queue.front());
        calls().queue.pop_front();
        return first;
    }

    std::atomic<bool> taken_{false};
};

std::mutex gColorsMutex;
rgb_color gPanelColor{216, 216, 216, 255};
rgb_color gMenuColor{216, 216, 216, 255};

rgb_color fromQt(const QColor& color) {
    return rgb_color{uint8(color.red()), uint8(color.green()), uint8(color.blue()), 255};
}

}  // namespace

bool HaveApplication() { return QCoreApplication::instance() != nullptr; }

bool IsGuiThread() { return HaveApplication() && QThread::currentThread() == QCoreApplication::instance()->thread(); }

void RunInGui(std::function<void()> call) {
    // The calls wait in a queue of the layer's own, and Qt only carries a wake-up for each of
    // them to the GUI thread. So the hand-over of a call and of what it holds is ordered by a
    // lock that the sanitizer sees, and what a call holds (a peer, perhaps the last hold on it)
    // goes in the GUI thread at once after the call, not wherever Qt lets go of its event.
    {
        std::lock_guard lock(calls().mutex);
        calls().queue.push_back(std::move(call));
    }
    auto wake = std::make_shared<Wake>();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [wake] { wake->Run(); }, Qt::QueuedConnection);
}

void RunInGuiAndWait(const std::function<void()>& call) {
    if (IsGuiThread()) {
        call();
        return;
    }
    // The caller waits on a promise of its own rather than on Qt's, so that what the GUI thread
    // did is ordered before what the caller does next by a hand-over the sanitizer sees too.
    // Should Qt drop the call unrun (no application, or it ends), the promise breaks and the
    // caller goes on.
    std::promise<void> promise;
    std::future<void> ran = promise.get_future();
    RunInGui([&call, done = std::make_shared<std::promise<void>>(std::move(promise))] {
        call();
        done->set_value();
    });
    ran.wait();
}

bool HasDesktop() {
    if (!HaveApplication()) return false;
    const QString platform = QGuiApplication::platformName();
    return platform != "offscreen" && platform != "minimal";
}

void TakeDesktopColors() {
    std::lock_guard lock(gColorsMutex);
    gPanelColor = fromQt(QApplication::palette().color(QPalette::Window));
    gMenuColor = fromQt(QApplication::palette("QMenu").color(QPalette::Window));
}

rgb_color DesktopColor(color_which which) {
    std::lock_guard lock(gColorsMutex);
    return which == B_MENU_BACKGROUND_COLOR ? gMenuColor : gPanelColor;
}

}  // namespace glyfto::kit
