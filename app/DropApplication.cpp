#include "desktop_app/DropApplication.h"

#include <cmath>
#include <cstdio>

#include "core/shown_name.h"
#include "desktop_app/DropWindow.h"
#include "desktop_app/Glyfto.h"
#include "interface/Screen.h"
#include "interface/View.h"
#include "storage/Entry.h"
#include "storage/Path.h"

using namespace glyfto;
using namespace glyfto::app;

namespace {

// Whether the frame is a place at all and overlaps one of the screens; without any screen to
// ask, it is taken as it is.
bool meetsAScreen(const BRect& frame) {
    if (!std::isfinite(frame.left) || !std::isfinite(frame.top)) return false;
    BScreen screen;
    if (!screen.IsValid()) return true;
    do {
        const BRect s = screen.Frame();
        if (frame.left <= s.right && frame.right >= s.left && frame.top <= s.bottom && frame.bottom >= s.top)
            return true;
    } while (screen.SetToNext() == B_OK);
    return false;
}

}  // namespace

DropApplication::DropApplication() : BApplication(kSignature, B_SINGLE_LAUNCH) {
    if (!Getsettings(Getsetfile, gOptions, gWindowSettings)) {
        SaveSettings();
        std::printf("Settings geschrieben..\n");
        Getsettings(Getsetfile, gOptions, gWindowSettings);
    }

    BRect frame(gWindowSettings.WIN_X, gWindowSettings.WIN_Y, gWindowSettings.WIN_X + kWindowWidth,
                gWindowSettings.WIN_Y + kWindowHeight);
    // A place saved on a monitor that is gone, or no place at all, would open the window where
    // nobody sees it; the settings keep it as it is until the window is moved.
    if (!meetsAScreen(frame)) {
        const BRect primary = BScreen().Frame();
        const WindowSettings defaults;
        const BPoint place(primary.left + defaults.WIN_X, primary.top + defaults.WIN_Y);
        std::printf("the saved place (%g, %g) is on no screen: the window opens at (%g, %g)\n", frame.left, frame.top,
                    place.x, place.y);
        frame = BRect(place.x, place.y, place.x + kWindowWidth, place.y + kWindowHeight);
    }
    frame.PrintToStream();
    std::fflush(stdout);

    fWindow = new DropWindow(frame);
    fWindow->Show();

    BMessage startColor(kMsgStartColor);
    SendToDropView(&startColor);
}

void DropApplication::RefsReceived(BMessage* message) {
    entry_ref ref;
    if (message->FindRef("refs", 0, &ref) != B_OK) return;
    BEntry entry(&ref, false);
    BPath path;
    if (entry.GetPath(&path) != B_OK) return;
    std::printf(". . . %s", ShownName(path.Path()).c_str());
    std::fflush(stdout);

    // All of them, so that the view can say that it converts only the first.
    BMessage dropped(B_SIMPLE_DATA);
    for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; i++) dropped.AddRef("refs", &ref);
    SendToDropView(&dropped);
}

void DropApplication::SendToDropView(BMessage* message) {
    if (!fWindow->Lock()) return;
    BView* dropView = fWindow->ChildAt(0);
    fWindow->Unlock();
    BMessenger(dropView).SendMessage(message);
}
