#include "interface/CheckBoxPeer.h"

#include <QCheckBox>

#include "app/Message.h"
#include "interface/PeerWidget.h"

namespace glyfto::kit {

QWidget* CheckBoxPeer::Create() {
    auto* box = new PeerWidget<QCheckBox>(this);
    // A button paints on the button colours; a check box of the kits is part of its view.
    box->setBackgroundRole(QPalette::Window);
    box->setForegroundRole(QPalette::WindowText);
    QObject::connect(box, &QCheckBox::clicked, box, [this](bool checked) {
        BMessage clicked(kControlEvent);
        clicked.AddInt32("value", checked ? 1 : 0);
        Target().SendMessage(&clicked);
    });
    return box;
}

void CheckBoxPeer::ApplyTaken() {
    auto* box = static_cast<QCheckBox*>(widget_.data());
    if (Changed(&CheckBoxState::label)) box->setText(QString::fromStdString(Taken().label));
    // Only a value the window thread changed: a click the window thread has not seen yet
    // must not be undone by an update of something else.
    if (Changed(&CheckBoxState::value)) box->setChecked(Taken().value != 0);
}

QColor CheckBoxPeer::TextColor(const PeerState& state) const { return LabelColorOn(state.viewColor); }

}  // namespace glyfto::kit
