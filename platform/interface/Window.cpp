/*
 * Runs the window thread's side of a window. Changes made here are written into the state of a
 * shared peer, whose widget shows them; what the user does comes back as messages, which
 * DispatchMessage hands to a view or handles for the window. The message loop starts with the
 * first Show, so views and shortcuts can be added before it.
 */
#include "interface/Window.h"

#include "app/Application.h"
#include "interface/View.h"
#include "interface/WindowPeer.h"

using glyfto::kit::PeerState;
using glyfto::kit::WindowState;

namespace {

window_look lookOf(window_type type) { return type == B_MODAL_WINDOW ? B_MODAL_WINDOW_LOOK : B_TITLED_WINDOW_LOOK; }

}  // namespace

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32)
    : BLooper(title), peer_(std::make_shared<glyfto::kit::WindowPeer>()), frame_(frame) {
    peer_->Update([&](PeerState& s) {
        s.name = Name();
        s.frame = frame_;
        s.visible = false;
        // The way back: the widget sends its quit requests, moves and shortcut messages to this
        // target.
        s.target = BMessenger(this);
    });
    peer_->UpdateOwn([&](WindowState& s) {
        s.title = Name();
        s.type = type;
        s.look = lookOf(type);
        s.flags = flags;
    });
    if (be_app != nullptr) be_app->AddWindow(this);
}

BWindow::~BWindow() {
    for (BView* child : children_) delete child;
    peer_->Destroy();
    // Last, so that an application waiting for its windows finds their widgets' end queued.
    if (be_app != nullptr) be_app->RemoveWindow(this);
}

// Each call makes the window visible, but Run may happen only once, so shown_ stays true after the
// first.
void BWindow::Show() {
    peer_->Update([](PeerState& s) { s.visible = true; });
    if (!shown_) {
        shown_ = true;
        Run();
    }
}

void BWindow::AddChild(BView* view) {
    // A view that already has a parent or a window is refused silently and stays with its owner;
    // in two lists it would be deleted twice.
    if (view == nullptr || view->parent_ != nullptr || view->window_ != nullptr) return;
    view->SetNextHandler(this);
    children_.push_back(view);
    view->peer_->Update([&](PeerState& s) {
        s.parent = peer_;
        // Counted after the push: the first view gets 1, the second 2.
        s.order = int(children_.size());
    });
    view->AttachTo(this);
}

BView* BWindow::ChildAt(int32 index) const {
    if (index < 0 || size_t(index) >= children_.size()) return nullptr;
    return children_[index];
}

void BWindow::SetLook(window_look look) {
    peer_->UpdateOwn([&](WindowState& s) { s.look = look; });
}

void BWindow::AddShortcut(uint32 key, uint32 modifiers, BMessage* message) {
    // Shared, so that copies of the state refer to one message, freed with the last of them.
    std::shared_ptr<const BMessage> owned(message);
    peer_->UpdateOwn([&](WindowState& s) { s.shortcuts.push_back({key, modifiers, owned}); });
}

void BWindow::FrameMoved(BPoint) {}

void BWindow::DispatchMessage(BMessage* message, BHandler* handler) {
    switch (message->what) {
        case glyfto::kit::kUpdate: static_cast<BView*>(handler)->DrawPass(); break;

        case glyfto::kit::kMouseDown: {
            const void* data;
            ssize_t size;
            if (message->FindData("where", B_RAW_TYPE, &data, &size) == B_OK && size == sizeof(BPoint)) {
                // Presses on the window's own content, outside its views, go nowhere.
                if (auto* view = dynamic_cast<BView*>(handler)) view->MouseDown(*static_cast<const BPoint*>(data));
            }
            break;
        }

        case glyfto::kit::kControlEvent: static_cast<BView*>(handler)->ControlEvent(message); break;

        case glyfto::kit::kWindowMoved: {
            const void* data;
            ssize_t size;
            if (message->FindData("where", B_RAW_TYPE, &data, &size) != B_OK || size != sizeof(BPoint)) break;
            BPoint where = *static_cast<const BPoint*>(data);
            frame_.OffsetTo(where);
            // The peer already counts this place as applied. A stale frame in the state would
            // differ from it and move the window back at the next update.
            peer_->Update([&](PeerState& s) { s.frame = frame_; });
            FrameMoved(where);
            break;
        }

        case glyfto::kit::kQuitNow: Quit(); break;

        case B_QUIT_REQUESTED:
            // Only a request addressed to the window itself can close it; a refusal is reported to
            // the application.
            if (handler != this) {
                handler->MessageReceived(message);
            } else if (QuitRequested()) {
                Quit();
            } else if (be_app != nullptr) {
                be_app->PostMessage(glyfto::kit::kQuitRefused);
            }
            break;

        default: BLooper::DispatchMessage(message, handler); break;
    }
}
