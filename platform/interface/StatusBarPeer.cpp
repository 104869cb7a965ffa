/*
 * Shows a status bar as a QProgressBar at the widget's bottom, with the two labels painted above
 * it. Sync applies frame and font before ApplyTaken calls Show, so the bar is laid out from
 * current measures on each pass.
 */
#include "interface/StatusBarPeer.h"

#include <QPainter>
#include <QProgressBar>

#include <algorithm>

#include "interface/PeerWidget.h"

namespace glyfto::kit {
namespace {

class StatusBarWidget : public PeerWidget<QWidget> {
public:
    explicit StatusBarWidget(Peer* peer) : PeerWidget(peer), bar_(new QProgressBar(this)) {
        bar_->setRange(0, kBarSteps);
        bar_->setTextVisible(false);
    }

    void Show(const StatusBarState& state) {
        // The bar keeps below the line of its labels, where views laid over it show text too:
        // between two of them it would show through.
        const int labelLine = fontMetrics().height() + 3;
        // With a widget 40 high, a 12 pixel font and a label line of 18, the bar gets min(22, 18)
        // = 18 and starts at 22. In a widget too low for both it shrinks, but never below 1.
        const int height = std::max(1, std::min(this->height() - labelLine, font().pixelSize() + 6));
        bar_->setGeometry(0, this->height() - height, width(), height);
        const float fraction = state.maximum > 0 ? std::clamp(state.current / state.maximum, 0.0f, 1.0f) : 0.0f;
        bar_->setValue(int(fraction * kBarSteps));
        // QProgressBar repaints itself; the labels are painted by this widget and need update().
        if (state.label != label_ || state.trailingLabel != trailingLabel_) {
            label_ = state.label;
            trailingLabel_ = state.trailingLabel;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        PeerWidget::paintEvent(event);
        if (label_.empty() && trailingLabel_.empty()) return;
        QPainter painter(this);
        painter.setPen(ToQt(peer_->Applied().highColor));
        const QRect labels(0, 0, width(), fontMetrics().height());
        painter.drawText(labels, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(label_));
        painter.drawText(labels, Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(trailingLabel_));
    }

private:
    QProgressBar* const bar_;
    std::string label_;
    std::string trailingLabel_;
};

}  // namespace

QWidget* StatusBarPeer::Create() { return new StatusBarWidget(this); }

// The cast holds because Create makes no other kind of widget, and Sync stops before this when
// there is none.
void StatusBarPeer::ApplyTaken() { static_cast<StatusBarWidget*>(widget_.data())->Show(Taken()); }

}  // namespace glyfto::kit
