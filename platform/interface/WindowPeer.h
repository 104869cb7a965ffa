// The widget of a window: a top-level widget with a title, the content area in which the
// window's views go, and, for bordered and modal looks, a border of its own. Closing it asks
// the window; moving it tells the window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QKeySequence>
#include <QShortcut>

#include "app/Message.h"
#include "interface/Peer.h"

namespace glyfto::kit {

struct Shortcut {
    uint32 key;
    uint32 modifiers;
    std::shared_ptr<const BMessage> message;
    bool operator==(const Shortcut&) const = default;
};

struct WindowState {
    std::string title;
    window_type type = B_TITLED_WINDOW;
    window_look look = B_TITLED_WINDOW_LOOK;
    uint32 flags = 0;
    std::vector<Shortcut> shortcuts;
};

class WindowPeer : public PeerOf<WindowState> {
public:
    // GUI thread: the window's widget was moved to that top-left corner of its content.
    void WindowMoved(int x, int y);
    QWidget* Container() override;

protected:
    QWidget* Create() override;
    void ApplyCommon(const PeerState& state) override;
    void ApplyTaken() override;

private:
    QShortcut* AddKey(const QKeySequence& keys, std::function<void()> action);

    QPointer<QWidget> content_;
    std::vector<QShortcut*> shortcuts_;
};

}  // namespace glyfto::kit
