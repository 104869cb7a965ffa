// The layer's own ways into Qt's GUI thread, the codes of the messages between it and the
// window threads, and the desktop's palette. Not part of the kits' interface.
#pragma once

#include <functional>

#include "interface/InterfaceDefs.h"

namespace glyfto::kit {

// Codes of the messages between the GUI thread and the window threads.
enum : uint32 {
    kUpdate = 'gUPD',        // to a view: call Draw and hand over what it drew
    kWindowMoved = 'gMOV',   // to a window: "where", the new top-left corner
    kControlEvent = 'gCTL',  // to a control: the user changed it ("value" or "item")
    kMouseDown = 'gMDN',     // to a view: "where" in the view, "buttons"
    kQuitNow = 'gQIT',       // to a window: the application ends, quit without asking
    kWindowGone = 'gWGN',    // to the application: a window has ended
    kQuitRefused = 'gQRF',   // to the application: a window declined to quit
};

bool HaveApplication();
bool IsGuiThread();
// Queues the call for the GUI thread; calls from one thread run in the order they were made.
// What the call holds is let go in the GUI thread, as soon as the call has run. A call still
// queued when the application ends is let go of unrun.
void RunInGui(std::function<void()> call);
// Runs the call in the GUI thread and waits for it; in the GUI thread itself it runs at once.
void RunInGuiAndWait(const std::function<void()>& call);
// Whether windows can be shown to a user: not on the offscreen platform or without one.
bool HasDesktop();
// Remembers the desktop palette for ui_color; called in the GUI thread once the application
// exists.
void TakeDesktopColors();
rgb_color DesktopColor(color_which which);

}  // namespace glyfto::kit
