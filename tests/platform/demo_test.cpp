// The demo window on a real X server (Xvfb), grabbed from the screen.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>

#include "DemoWindow.h"
#include "Support.h"
#include "app/Application.h"

TEST(DemoWindow, DrawnOnAnXServer)
{
    BApplication app("application/x-vnd.glyfto-demo");
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "no X display (run under xvfb-run)";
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
        return image.pixel(0, 98) == demo::Rgb(demo::kDark)
               && image.pixel(300, 60) == demo::Rgb(demo::kViewColor);
    });
    if (const char* path = std::getenv("GLYFTO_DEMO_PICTURE"))
        image.save(path);
    ASSERT_TRUE(drawn);
    demo::CheckPicture(image);
}
