// The kits on a real X server (Xvfb): the demo window grabbed from the screen, and alerts
// as real dialogs.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "DemoWindow.h"
#include "Support.h"
#include "app/Application.h"
#include "interface/Alert.h"

TEST(XServer, DemoWindowIsDrawn) {
    BApplication app("application/x-vnd.glyfto-demo");
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "no X display (run under xvfb-run)";
    BWindow* window = demo::MakeWindow();
    window->Show();
    QWidget* widget = FindWidget("Demo");
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(WaitFor([&] { return widget->isVisible(); }));

    QImage image;
    const bool drawn = WaitFor([&] {
        const QRect content = widget->geometry();
        image = QGuiApplication::primaryScreen()
                    ->grabWindow(0, content.x(), content.y(), content.width(), content.height())
                    .toImage();
        return image.pixel(0, 98) == demo::Rgb(demo::kDark) && image.pixel(300, 60) == demo::Rgb(demo::kViewColor);
    });
    if (const char* path = std::getenv("GLYFTO_DEMO_PICTURE")) image.save(path);
    ASSERT_TRUE(drawn);
    demo::CheckPicture(image);
}

namespace {

QMessageBox* shownBox() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    }
    return nullptr;
}

}  // namespace

TEST(XServer, AlertIsARealDialog) {
    BApplication app("application/x-vnd.glyfto-demo");
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "no X display (run under xvfb-run)";

    // The dialog runs in a nested loop of the GUI thread, so a timer there answers it.
    QTimer timer;
    QString title;
    QString text;
    int buttons = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QMessageBox* box = shownBox();
        if (box == nullptr) return;
        title = box->windowTitle();
        text = box->text();
        buttons = int(box->buttons().size());
        if (box->text() == "Glyfto-AddOn") {
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == " Two ") button->click();
            }
        } else {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(box, &enter);
        }
    });
    timer.start(20);

    // From a thread of its own Go waits while the GUI thread shows the dialog.
    std::atomic<int32> answer{-2};
    std::thread asking([&] {
        BAlert* alert = new BAlert("Outsch", "Glyfto-AddOn", " One ", " Two ");
        alert->SetShortcut(0, B_ENTER);
        answer = alert->Go();
    });
    EXPECT_TRUE(WaitFor([&] { return answer != -2; }));
    asking.join();
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(title, "Outsch");
    EXPECT_EQ(text, "Glyfto-AddOn");
    EXPECT_EQ(buttons, 2);

    // From the GUI thread itself, Enter picks the shortcut button.
    BAlert* alert = new BAlert("Autsch", "InfoBox", " Other ", " Autch ");
    alert->SetShortcut(1, B_ENTER);
    EXPECT_EQ(alert->Go(), 1);
    EXPECT_EQ(text, "InfoBox");
}
