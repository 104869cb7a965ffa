// Helpers for tests of the kits: waiting for the window threads while serving the GUI thread.
#pragma once

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <functional>
#include <thread>

// Serves Qt's events until the condition holds; false if it still fails after a long while.
inline bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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
