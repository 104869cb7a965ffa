#include "interface/Gui.h"

#include <QApplication>
#include <QPalette>
#include <QThread>

#include <future>
#include <memory>
#include <mutex>
#include <utility>

namespace glyfto::kit {
namespace {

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
    // Qt destroys a queued call in whichever thread lets go of it last, and that may be the
    // thread that queued it, after the call has run in the GUI thread. What the call holds
    // (a peer, perhaps the last hold on it) therefore goes in the GUI thread, at once after
    // its last use there, so that its end is ordered by the hold itself and not by Qt alone.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [call = std::move(call)]() mutable { std::exchange(call, nullptr)(); },
        Qt::QueuedConnection);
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
