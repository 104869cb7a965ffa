/*
 * Turns a window's state into Qt widgets and the user's actions into messages. Create builds an
 * outer widget, which carries title, flags and border, and a content widget inside it for the
 * views; ApplyCommon and ApplyTaken then bring both up to date with the state. Closing, moving and
 * shortcuts change nothing in the window's own state here: they are sent to the target, which
 * decides. applied_.frame holds the last frame set or reported, and keeps the two directions from
 * echoing each other.
 */
#include "interface/WindowPeer.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QPainter>
#include <QShortcut>

#include "app/AppDefs.h"
#include "app/Application.h"
#include "app/Message.h"
#include "interface/PeerWidget.h"

namespace glyfto::kit {
namespace {

// Qt's codes for Latin letters are those of the capitals, so 'w' (0x77) becomes 0x57, Qt::Key_W.
// Function keys are mapped by their distance from F1: B_F1_KEY + 2 gives Qt::Key_F3. Modifiers
// other than command and shift are dropped.
QKeySequence keyOf(uint32 key, uint32 modifiers) {
    int code = key >= B_F1_KEY && key <= B_F12_KEY ? Qt::Key_F1 + int(key - B_F1_KEY)
                                                   : int(QChar(char16_t(key)).toUpper().unicode());
    if (modifiers & B_COMMAND_KEY) code |= Qt::CTRL;
    if (modifiers & B_SHIFT_KEY) code |= Qt::SHIFT;
    return QKeySequence(code);
}

class WindowWidget : public QWidget {
public:
    explicit WindowWidget(WindowPeer* peer) : peer_(peer) {}

    void SetMargin(int margin) { margin_ = margin; }

protected:
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        // A Wayland client never learns where its window is (Qt reports 0, 0): the frame keeps
        // the place it was given, which the program saves for the next start on X11.
        if (QGuiApplication::platformName().startsWith("wayland")) return;
        // The state's frame is the content without the border: with a margin of 3, a widget at 97,
        // 47 reports 100, 50. ApplyCommon does the reverse.
        const QPoint content = geometry().topLeft() + QPoint(margin_, margin_);
        peer_->WindowMoved(content.x(), content.y());
    }

    // Closing is the window thread's decision: it gets a quit request and answers it.
    void closeEvent(QCloseEvent* event) override {
        // An accepted close event would hide the widget before the window has answered.
        event->ignore();
        peer_->Target().SendMessage(B_QUIT_REQUESTED);
    }

    void paintEvent(QPaintEvent*) override {
        if (margin_ == 0) return;
        QPainter painter(this);
        const QRect inside = rect().adjusted(margin_, margin_, -margin_, -margin_);
        const QRegion border = QRegion(rect()) - QRegion(inside);
        // Limits the fill to the ring between the outer edge and the content.
        painter.setClipRegion(border);
        painter.fillRect(rect(), palette().color(QPalette::Dark));
    }

private:
    WindowPeer* const peer_;
    int margin_ = 0;
};

}  // namespace

QWidget* WindowPeer::Create() {
    auto* window = new WindowWidget(this);
    content_ = new PeerWidget<QWidget>(this);
    content_->setParent(window);
    // Set before the return because AddKey makes its shortcuts children of widget_.
    widget_ = window;
    AddKey(QKeySequence(Qt::CTRL | Qt::Key_W), [this] { Target().SendMessage(B_QUIT_REQUESTED); });
    AddKey(QKeySequence(Qt::CTRL | Qt::Key_Q), [] { be_app_messenger.SendMessage(B_QUIT_REQUESTED); });
    return window;
}

QWidget* WindowPeer::Container() {
    // content_ is filled by Create, so the widget has to exist first; the result itself is not
    // needed.
    Widget();
    return content_;
}

void WindowPeer::ApplyTaken() {
    // Messages are compared by pointer, so an equal message in another object also counts as a
    // change. The whole list is then rebuilt; the two keys from Create are not in shortcuts_ and
    // stay.
    if (!Changed(&WindowState::shortcuts)) return;
    for (QShortcut* old : shortcuts_) delete old;
    shortcuts_.clear();
    for (const Shortcut& shortcut : Taken().shortcuts) {
        // The action holds its own reference, so the message outlives the state it came from.
        const std::shared_ptr<const BMessage> message = shortcut.message;
        shortcuts_.push_back(AddKey(keyOf(shortcut.key, shortcut.modifiers), [this, message] {
            BMessage copy(*message);
            Target().SendMessage(&copy);
        }));
    }
}

QShortcut* WindowPeer::AddKey(const QKeySequence& keys, std::function<void()> action) {
    auto* shortcut = new QShortcut(keys, widget_);
    shortcut->setContext(Qt::WindowShortcut);
    // With the shortcut as context, deleting it also ends the connection and frees the action.
    QObject::connect(shortcut, &QShortcut::activated, shortcut, std::move(action));
    return shortcut;
}

void WindowPeer::WindowMoved(int x, int y) {
    // ApplyCommon records the frame before it moves the widget, so the move event that follows
    // matches here and is not sent back. Rounding lets a frame at 10.4 match a widget at 10.
    if (qRound(applied_.frame.left) == x && qRound(applied_.frame.top) == y) return;
    applied_.frame.OffsetTo(BPoint(x, y));
    const BPoint where(x, y);
    BMessage moved(kWindowMoved);
    moved.AddData("where", B_RAW_TYPE, &where, sizeof where);
    Target().SendMessage(&moved);
}

void WindowPeer::ApplyCommon(const PeerState& s) {
    auto* window = static_cast<WindowWidget*>(widget_.data());
    const WindowState& own = Taken();
    const WindowState& old = Shown();
    const bool first = FirstApply();
    const bool frameless = own.look == B_BORDERED_WINDOW_LOOK || own.look == B_MODAL_WINDOW_LOOK;
    const int margin = own.look == B_BORDERED_WINDOW_LOOK ? 1 : own.look == B_MODAL_WINDOW_LOOK ? 3 : 0;
    const bool fixed = (own.flags & B_NOT_RESIZABLE) != 0;
    const bool styleChanged =
        Changed(&WindowState::look) || Changed(&WindowState::type) || Changed(&WindowState::flags);

    if (first) window->setObjectName(QString::fromStdString(s.name));
    if (styleChanged) {
        Qt::WindowFlags flags = Qt::Window;
        if (frameless) {
            flags |= Qt::FramelessWindowHint;
        } else {
            flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                     Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint;
            if (!fixed && !(own.flags & B_NOT_ZOOMABLE)) flags |= Qt::WindowMaximizeButtonHint;
        }
        if (own.type == B_MODAL_WINDOW) {
            flags |= Qt::WindowStaysOnTopHint;
            window->setWindowModality(Qt::ApplicationModal);
        }
        // Changing the flags of a shown window hides it; it is shown again below.
        window->setWindowFlags(flags);
        window->SetMargin(margin);
    }
    if (Changed(&WindowState::title)) window->setWindowTitle(QString::fromStdString(own.title));
    // The look sets the margin and the flags decide whether the size is fixed, so either one calls
    // for new geometry even when the frame is the same.
    if (first || s.frame != applied_.frame || own.look != old.look || own.flags != old.flags) {
        const QRect content = Geometry(s.frame);
        // With a margin of 3, content of 200 x 100 at 100, 50 gives an outer widget of 206 x 106
        // at 97, 47, and the content sits at 3, 3 inside it.
        const QRect outer = content.adjusted(-margin, -margin, margin, margin);
        applied_.frame = s.frame;
        // Before setGeometry, which keeps to the size limits in force and would otherwise be held
        // to the old ones.
        if (fixed) window->setFixedSize(outer.size());
        else window->setMinimumSize(0, 0);
        window->setGeometry(outer);
        content_->setGeometry(margin, margin, content.width(), content.height());
        window->update();
    }
    // Compared with the widget rather than the old state, so that a window hidden by the change of
    // flags is noticed. Coming last, it shows the window with its flags and geometry in place.
    if (window->isVisible() != s.visible) window->setVisible(s.visible);
}

}  // namespace glyfto::kit
