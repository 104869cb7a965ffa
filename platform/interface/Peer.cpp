/*
 * Carries the state a view wants over to its Qt widget. Schedule queues one Sync at a time for the
 * GUI thread, so a burst of changes ends in one pass that shows the latest state. Sync copies the
 * state under the lock, then works on the copy unlocked and compares it with what was applied
 * last, so that only differences reach Qt. After Destroy, no new pass is queued and one already
 * queued returns early.
 */
#include "interface/Peer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "interface/PeerWidget.h"

namespace glyfto::kit {
namespace {

// The GUI thread may make a child's widget before its older siblings', so widgets are
// stacked by the order in which their views were added.
constexpr const char* kOrder = "glyfto-order";

void restack(QWidget* parent) {
    std::vector<QWidget*> children;
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->property(kOrder).isValid()) children.push_back(child);
    }
    std::stable_sort(children.begin(), children.end(),
                     [](QWidget* a, QWidget* b) { return a->property(kOrder).toInt() < b->property(kOrder).toInt(); });
    // The last one raised lies on top, so raising orders 1, 2, 3 in turn leaves 3 uppermost.
    for (QWidget* child : children) child->raise();
}

}  // namespace

BMessenger Peer::Target() const {
    std::lock_guard lock(mutex_);
    return state_.target;
}

void Peer::Schedule() {
    {
        std::lock_guard lock(mutex_);
        if (scheduled_ || destroyed_ || !HaveApplication()) return;
        scheduled_ = true;
    }
    RunInGui([self = shared_from_this()] { self->Sync(); });
}

void Peer::Destroy() {
    {
        std::lock_guard lock(mutex_);
        destroyed_ = true;
    }
    // The captured pointer keeps the peer alive until the GUI thread gets here. If Qt has already
    // deleted the widget along with its parent, widget_ is null and the delete does nothing.
    if (HaveApplication()) RunInGui([self = shared_from_this()] { delete self->widget_; });
}

void Peer::Sync() {
    PeerState state;
    {
        std::lock_guard lock(mutex_);
        // Cleared under the same lock as the copy: a change made after it queues another pass
        // instead of being lost.
        scheduled_ = false;
        if (destroyed_) return;
        state = state_;
        TakeOwn();
    }
    if (Widget() == nullptr) return;
    ApplyCommon(state);
    ApplyOwn();
    if (state.picture != applied_.picture) widget_->update();
    applied_ = std::move(state);
    firstApply_ = false;
}

QWidget* Peer::Widget() {
    // Widgets may be touched in the GUI thread only, and Qt does not check that for us.
    if (!IsGuiThread()) {
        std::fprintf(stderr, "glyfto: a widget was touched outside the GUI thread\n");
        std::abort();
    }
    // A flag of its own, because widget_ turns null when Qt deletes the widget, and that must not
    // make a second one.
    if (!created_) {
        created_ = true;
        widget_ = Create();
    }
    return widget_;
}

QColor Peer::TextColor(const PeerState& state) const { return ToQt(state.highColor); }

void Peer::ApplyCommon(const PeerState& s) {
    QWidget* widget = widget_;
    const bool first = firstApply_;
    const PeerState& old = applied_;

    if (first) widget->setObjectName(QString::fromStdString(s.name));
    if (first || s.parent != old.parent) {
        QWidget* parent = s.parent ? s.parent->Container() : nullptr;
        // setParent hides the widget, hence the show() below.
        widget->setParent(parent);
        if (parent != nullptr) {
            widget->setProperty(kOrder, s.order);
            restack(parent);
            widget->show();
        }
    }
    if (first || s.frame != old.frame) widget->setGeometry(Geometry(s.frame));
    if (first || s.viewColor != old.viewColor || s.highColor != old.highColor) {
        const QColor view = ToQt(s.viewColor);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, view);
        palette.setColor(QPalette::Light, view.lighter(140));
        palette.setColor(QPalette::Dark, view.darker(160));
        palette.setColor(QPalette::WindowText, TextColor(s));
        widget->setPalette(palette);
        widget->setAutoFillBackground(!(s.viewColor == B_TRANSPARENT_COLOR));
    }
    if (first || !(s.font == old.font)) widget->setFont(ToQt(s.font));
    if (first || s.navigable != old.navigable) widget->setFocusPolicy(s.navigable ? Qt::StrongFocus : Qt::NoFocus);
    if (first || s.toolTip != old.toolTip) widget->setToolTip(QString::fromStdString(s.toolTip));
}

}  // namespace glyfto::kit
