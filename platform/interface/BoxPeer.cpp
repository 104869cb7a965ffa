/*
 * Builds the frame widget of a box and turns the border style of the taken state into Qt's frame
 * style.
 */
#include "interface/BoxPeer.h"

#include <QFrame>

#include "interface/PeerWidget.h"

namespace glyfto::kit {

QWidget* BoxPeer::Create() {
    auto* frame = new PeerWidget<QFrame>(this);
    frame->setLineWidth(1);
    return frame;
}

void BoxPeer::ApplyTaken() {
    if (!Changed(&BoxState::border)) return;
    // Create made this widget as a PeerWidget over QFrame, so the cast holds.
    auto* frame = static_cast<QFrame*>(widget_.data());
    switch (Taken().border) {
        case B_PLAIN_BORDER: frame->setFrameStyle(QFrame::Box | QFrame::Plain); break;
        case B_FANCY_BORDER: frame->setFrameStyle(QFrame::Box | QFrame::Sunken); break;
        case B_NO_BORDER: frame->setFrameStyle(QFrame::NoFrame); break;
    }
}

}  // namespace glyfto::kit
