// The layer's own link between a view or window, which lives in its window's thread, and the
// Qt widget that shows it, which lives only in the GUI thread. The view side writes what it
// wants shown into the peer's state from any thread; the GUI thread later applies the latest
// state to the widget. Not part of the kits' interface.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/Messenger.h"
#include "interface/Font.h"
#include "interface/InterfaceDefs.h"
#include "interface/Rect.h"

namespace glyfto::kit {

// Codes of the messages between the GUI thread and the window threads.
enum : uint32 {
    kUpdate = 'gUPD',        // to a view: call Draw and hand over what it drew
    kWindowMoved = 'gMOV',   // to a window: "where", the new top-left corner
    kControlEvent = 'gCTL',  // to a control: the user changed it ("value" or "item")
    kQuitNow = 'gQIT',       // to a window: the application ends, quit without asking
    kWindowGone = 'gWGN',    // to the application: a window has ended
    kQuitRefused = 'gQRF',   // to the application: a window declined to quit
};

// How finely the GUI shows a status bar's value.
constexpr int32 kBarSteps = 10000;

// One thing Draw drew, in the view's coordinates.
struct DrawOp {
    enum Kind { Line, String } kind;
    BPoint from;  // a line's start, a string's baseline origin
    BPoint to;
    rgb_color color;
    float penSize;
    drawing_mode mode;
    std::string text;
    BFont font;
};
using Picture = std::vector<DrawOp>;

struct MenuModel {
    struct Item {
        uint32 id;
        std::string label;
        bool marked;
        std::shared_ptr<const MenuModel> submenu;
    };
    BFont font;
    std::vector<Item> items;
};

enum class PeerKind { Window, View, Box, StringView, StatusBar, CheckBox, MenuField };

class Peer;

struct PeerState {
    std::string name;
    std::shared_ptr<Peer> parent;
    int order = 0;  // place among the parent's children: later ones lie above
    BMessenger target;  // where the widget sends what the user does
    BRect frame;
    bool visible = true;  // a window shows once Show was called
    rgb_color viewColor{};
    rgb_color highColor{};
    BFont font;
    bool navigable = false;
    std::shared_ptr<const Picture> picture;
    std::string text;  // title, text or label
    std::string trailingText;
    int32 value = 0;
    float current = 0;
    float maximum = 100;
    border_style border = B_FANCY_BORDER;
    float divider = 0;
    std::string menuLabel;
    std::shared_ptr<const MenuModel> menu;
    window_type type = B_TITLED_WINDOW;
    window_look look = B_TITLED_WINDOW_LOOK;
    uint32 windowFlags = 0;
};

class Peer : public std::enable_shared_from_this<Peer> {
public:
    explicit Peer(PeerKind kind) : kind_(kind) {}
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Any thread: change the wanted state; the GUI thread applies it soon after.
    template <class Change>
    void Update(Change change)
    {
        {
            std::lock_guard lock(mutex_);
            change(state_);
        }
        Schedule();
    }
    // Any thread: the view or window is gone, so its widget goes too.
    void Destroy();

    BMessenger Target() const;

    // GUI thread only.
    QWidget* Widget();
    QWidget* Container();
    const PeerState& Applied() const { return applied_; }
    // The window's widget was moved to that top-left corner of its content.
    void WindowMoved(int x, int y);

private:
    void Schedule();
    void Sync();
    void Create();
    void Apply(const PeerState& state);
    void ApplyWindow(const PeerState& state);

    const PeerKind kind_;
    mutable std::mutex mutex_;
    PeerState state_;
    bool scheduled_ = false;
    bool destroyed_ = false;

    // Touched only in the GUI thread.
    QPointer<QWidget> widget_;
    QPointer<QWidget> container_;  // where children go, if not the widget itself
    QPointer<QWidget> part_;       // the progress bar, the menu field's label
    QPointer<QWidget> button_;     // the menu field's button
    bool created_ = false;
    bool firstApply_ = true;
    PeerState applied_;
};

bool HaveApplication();
bool IsGuiThread();
// Queues the call for the GUI thread; calls from one thread run in the order they were made.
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
