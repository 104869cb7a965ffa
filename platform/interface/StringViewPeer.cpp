/*
 * Shows a string view as a QLabel without margin or indent, so the text starts at the frame's left
 * edge, and sets the text only when it changed.
 */
#include "interface/StringViewPeer.h"

#include <QLabel>

#include "interface/PeerWidget.h"

namespace glyfto::kit {

QWidget* StringViewPeer::Create() {
    auto* label = new PeerWidget<QLabel>(this);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setMargin(0);
    label->setIndent(0);
    return label;
}

void StringViewPeer::ApplyTaken() {
    if (Changed(&StringViewState::text))
        static_cast<QLabel*>(widget_.data())->setText(QString::fromStdString(Taken().text));
}

}  // namespace glyfto::kit
