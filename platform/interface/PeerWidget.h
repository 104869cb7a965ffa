// What the widgets of all peers share: the conversions to Qt, and the widget base that paints
// a view's picture and turns drops into messages for its view. Not part of the kits' interface.
#pragma once

#include <QColor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QMouseEvent>
#include <QRect>
#include <QString>

#include "interface/Peer.h"

class BMessage;
class QMimeData;

namespace glyfto::kit {

QColor ToQt(rgb_color color, bool withAlpha = false);
QFont ToQt(const BFont& font);
// How far a text in that font moves the pen, from any thread; 0 before the application exists.
float TextWidth(const BFont& font, const std::string& text);
// Edges lie on pixel centres, so a frame covers one pixel more than its width.
QRect Geometry(const BRect& frame);
// A label may contain '&', which Qt would take for a shortcut mark.
QString MenuText(const std::string& label);
// Controls write their labels light on a dark view colour (every component below 122) and
// dark on any other.
QColor LabelColorOn(rgb_color background);

// What a drag offers, as the message a view receives for it: a colour as B_PASTE, local
// files as B_SIMPLE_DATA. False when it offers neither; message may be null.
bool DropMessage(const QMimeData* data, BMessage* message);
void PaintPicture(QWidget* widget, const Picture& picture);
// Sends the drop to the peer's view; false when the drag offers nothing a view takes.
bool Deliver(QDropEvent* event, Peer* peer);
bool Acceptable(QDragMoveEvent* event);
bool SendMouseDown(QMouseEvent* event, Peer* peer);

// Every widget of a view paints its view colour, then what its Draw recorded, and turns
// drops into messages for its view.
template <class Base>
class PeerWidget : public Base {
public:
    explicit PeerWidget(Peer* peer) : peer_(peer) {
        this->setAcceptDrops(true);
        this->setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        Base::paintEvent(event);
        if (peer_->Applied().picture) PaintPicture(this, *peer_->Applied().picture);
    }

    // A press the widget itself leaves alone goes to the view.
    void mousePressEvent(QMouseEvent* event) override {
        Base::mousePressEvent(event);
        if (!event->isAccepted()) event->setAccepted(SendMouseDown(event, peer_));
    }

    void dragEnterEvent(QDragEnterEvent* event) override { Acceptable(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { Acceptable(event); }
    void dropEvent(QDropEvent* event) override { Deliver(event, peer_); }

    Peer* const peer_;
};

}  // namespace glyfto::kit
