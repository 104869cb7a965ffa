#include "desktop_app/DropApplication.h"

#include <cstdio>

#include "core/shown_name.h"
#include "desktop_app/DropWindow.h"
#include "desktop_app/Glyfto.h"
#include "interface/View.h"
#include "storage/Entry.h"
#include "storage/Path.h"

using namespace glyfto;
using namespace glyfto::app;

DropApplication::DropApplication() : BApplication(kSignature, B_SINGLE_LAUNCH) {
    if (!Getsettings(Getsetfile, gOptions, gWindowSettings)) {
        SaveSettings();
        std::printf("Settings geschrieben..\n");
        Getsettings(Getsetfile, gOptions, gWindowSettings);
    }

    const BRect frame(gWindowSettings.WIN_X, gWindowSettings.WIN_Y, gWindowSettings.WIN_X + kWindowWidth,
                      gWindowSettings.WIN_Y + kWindowHeight);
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
