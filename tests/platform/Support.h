// Helpers for tests of the kits: waiting for the window threads while serving the GUI thread.
#pragma once

#include <QApplication>
#include <QThread>
#include <QWidget>

#include <chrono>
#include <functional>
#include <thread>

// Waits until the condition holds, serving Qt's events meanwhile when called in the GUI thread;
// false if it still fails after two minutes, which only a fault takes, not a loaded machine.
inline bool WaitFor(const std::function<bool()>& condition) {
    const bool inGuiThread =
        QCoreApplication::instance() != nullptr && QThread::currentThread() == QCoreApplication::instance()->thread();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (inGuiThread) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The widget that shows the view or window of that name, once the GUI thread has made it.
template <class Widget = QWidget>
Widget* FindWidget(const char* name) {
    Widget* found = nullptr;
    WaitFor([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == name) found = qobject_cast<Widget*>(top);
            else if (!found) found = top->findChild<Widget*>(name);
            if (found) return true;
        }
        return false;
    });
    return found;
}
