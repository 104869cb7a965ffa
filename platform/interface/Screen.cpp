/*
 * Looks up a screen's frame by its index, asking Qt in the GUI thread while the caller waits.
 * SetToNext steps the index by one, so starting at the primary screen and stepping until B_ERROR
 * visits each screen once while the set of screens stays the same.
 */
#include "interface/Screen.h"

#include <QGuiApplication>
#include <QScreen>

#include "interface/Gui.h"

BScreen::BScreen(screen_id id) : id_(id) { SetTo(id); }

status_t BScreen::SetToNext() {
    SetTo(screen_id{id_.id + 1});
    return valid_ ? B_OK : B_ERROR;
}

void BScreen::SetTo(screen_id id) {
    id_ = id;
    valid_ = false;
    if (!glyfto::kit::HaveApplication()) return;
    glyfto::kit::RunInGuiAndWait([&] {
        // The primary screen first, then the others in Qt's order.
        QList<QScreen*> screens = QGuiApplication::screens();
        if (QScreen* primary = QGuiApplication::primaryScreen()) {
            screens.removeAll(primary);
            screens.prepend(primary);
        }
        // Leaves valid_ false, while frame_ keeps the value it had before.
        if (id.id < 0 || id.id >= screens.size()) return;
        const QRect geometry = screens[id.id]->geometry();
        frame_ =
            BRect(float(geometry.left()), float(geometry.top()), float(geometry.right()), float(geometry.bottom()));
        valid_ = true;
    });
}
