// The layer's own link between a view or window, which lives in its window's thread, and the
// Qt widget that shows it, which lives only in the GUI thread. The view side writes what it
// wants shown into the peer's state from any thread; the GUI thread later applies the latest
// state to the widget. Each kind of widget has its own peer, which adds what only it shows.
// Not part of the kits' interface.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/Messenger.h"
#include "interface/Font.h"
#include "interface/Gui.h"
#include "interface/InterfaceDefs.h"
#include "interface/Rect.h"

namespace glyfto::kit {

// One thing Draw drew, in the view's coordinates.
struct DrawOp {
    enum Kind { kLine, kString } kind;
    BPoint from;  // a line's start, a string's baseline origin
    BPoint to;
    rgb_color color;
    float penSize;
    drawing_mode mode;
    std::string text;
    BFont font;
};
using Picture = std::vector<DrawOp>;

class Peer;

// What every view and window shows.
struct PeerState {
    std::string name;
    std::shared_ptr<Peer> parent;
    int order = 0;      // place among the parent's children: later ones lie above
    BMessenger target;  // where the widget sends what the user does
    BRect frame;
    bool visible = true;  // a window shows once Show was called
    rgb_color viewColor{};
    rgb_color highColor{};
    BFont font;
    bool navigable = false;
    std::string toolTip;
    std::shared_ptr<const Picture> picture;
};

class Peer : public std::enable_shared_from_this<Peer> {
public:
    Peer() = default;
    virtual ~Peer() = default;
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Any thread: change the wanted state; the GUI thread applies it soon after.
    template <class Change>
    void Update(Change change) {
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
    // Where the widgets of child views go.
    virtual QWidget* Container() { return Widget(); }
    const PeerState& Applied() const { return applied_; }

protected:
    std::mutex& Mutex() const { return mutex_; }
    void Schedule();
    bool FirstApply() const { return firstApply_; }

    // GUI thread: makes the widget, once.
    virtual QWidget* Create() = 0;
    // Under the peer's lock: keeps what the kind itself wants shown for this pass.
    virtual void TakeOwn() {}
    // Shows what every view shows: parent, frame, colours, font, focus, picture.
    virtual void ApplyCommon(const PeerState& state);
    // Shows what the kind itself wants shown, then remembers it as shown.
    virtual void ApplyOwn() {}
    // The colour of a widget's text on its view colour.
    virtual QColor TextColor(const PeerState& state) const;

    // Touched only in the GUI thread.
    QPointer<QWidget> widget_;
    PeerState applied_;

private:
    void Sync();

    mutable std::mutex mutex_;
    PeerState state_;
    bool scheduled_ = false;
    bool destroyed_ = false;
    bool created_ = false;
    bool firstApply_ = true;
};

// A peer whose kind shows more than every view does: Own is that state, wanted by the view's
// thread, taken for a pass, and last shown.
template <class Own>
class PeerOf : public Peer {
public:
    // Any thread.
    template <class Change>
    void UpdateOwn(Change change) {
        {
            std::lock_guard lock(Mutex());
            change(wanted_);
        }
        Schedule();
    }

protected:
    // GUI thread: what to show in this pass, and what was shown before it.
    const Own& Shown() const { return shown_; }
    const Own& Taken() const { return taken_; }
    // Whether that part of the state is new in this pass.
    template <class Field>
    bool Changed(Field Own::*field) const {
        return FirstApply() || !(taken_.*field == shown_.*field);
    }

    virtual void ApplyTaken() = 0;

private:
    void TakeOwn() final { taken_ = wanted_; }
    void ApplyOwn() final {
        ApplyTaken();
        shown_ = taken_;
    }

    Own wanted_;
    Own taken_;
    Own shown_;
};

}  // namespace glyfto::kit
