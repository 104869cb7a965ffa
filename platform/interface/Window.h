// A window on the desktop with its own thread, in which its hooks and those of its views run.
#pragma once

#include <memory>
#include <vector>

#include "app/Looper.h"
#include "interface/InterfaceDefs.h"
#include "interface/Rect.h"

class BView;

namespace glyfto::kit {
class WindowPeer;
}

class BWindow : public BLooper {
public:
    // The frame is the content area in screen coordinates. Windows appear on the current
    // workspace, the only one there is.
    BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspace = B_CURRENT_WORKSPACE);
    // Deletes the window's views with it.
    ~BWindow() override;

    // The first call starts the window's thread.
    void Show();

    void AddChild(BView* view);
    BView* ChildAt(int32 index) const;
    BRect Bounds() const { return frame_.OffsetToCopy(BPoint(0, 0)); }
    BRect Frame() const { return frame_; }
    void SetLook(window_look look);
    // The key (a character, or B_F1_KEY to B_F12_KEY) with the modifiers sends the message to
    // the window; the window takes over the message. Every window also has Command+W, which
    // asks it to close, and Command+Q, which asks the application to quit (Control on Linux).
    void AddShortcut(uint32 key, uint32 modifiers, BMessage* message);

    void DispatchMessage(BMessage* message, BHandler* handler) override;
    virtual void FrameMoved(BPoint position);

private:
    friend class BApplication;
    friend class BView;

    const std::shared_ptr<glyfto::kit::WindowPeer> peer_;
    BRect frame_;
    std::vector<BView*> children_;
    bool shown_ = false;
};
