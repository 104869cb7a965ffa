/*
 * Converts colours, fonts, frames and labels to Qt's terms, measures and shortens text, and
 * carries input and recorded drawing between Qt and a view. Drag events go through Acceptable
 * while the pointer moves and through Deliver at the drop; both let DropMessage decide, so what is
 * accepted on the way is judged by the same rule at the end. Deliver and SendMouseDown post
 * messages to the peer's target, and PaintPicture replays what the view recorded.
 */
#include "interface/PeerWidget.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/AppDefs.h"
#include "app/Message.h"

namespace glyfto::kit {

QColor ToQt(rgb_color color, bool withAlpha) {
    return QColor(color.red, color.green, color.blue, withAlpha ? color.alpha : 255);
}

QFont ToQt(const BFont& font) {
    QFont qfont = QApplication::font();
    // Qt wants a pixel size above zero, so a size of 0.4, which rounds to 0, becomes 1.
    qfont.setPixelSize(std::max(1, qRound(font.Size())));
    qfont.setBold((font.Face() & B_BOLD_FACE) != 0);
    return qfont;
}

float TextWidth(const BFont& font, const std::string& text) {
    if (!HaveApplication()) return 0;
    return float(QFontMetricsF(ToQt(font)).horizontalAdvance(QString::fromStdString(text)));
}

}  // namespace glyfto::kit

void BFont::GetHeight(font_height* height) const {
    if (height == nullptr) return;
    // Without an application there are no fonts to ask; a usual sans serif's measures.
    if (!glyfto::kit::HaveApplication()) {
        *height = {Size() * 0.93f, Size() * 0.24f, 0};
        return;
    }
    const QFontMetricsF metrics(glyfto::kit::ToQt(*this));
    *height = {float(metrics.ascent()), float(metrics.descent()), float(metrics.leading())};
}

float BFont::StringWidth(const char* text) const { return text != nullptr ? glyfto::kit::TextWidth(*this, text) : 0; }

// Searches by halves for the largest number of characters that fits together with an ellipsis.
// Text that already fits stays as it is; if not even the ellipsis fits, the ellipsis alone is the
// result.
void BFont::TruncateString(std::string* text, uint32 mode, float width) const {
    if (text == nullptr || StringWidth(text->c_str()) <= width) return;
    // Where each character starts, and the text's end.
    std::vector<size_t> bounds;
    for (size_t i = 0; i < text->size(); i++) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Skipping them keeps a cut from
        // falling inside one: "é" takes two bytes but adds one bound.
        if ((static_cast<unsigned char>((*text)[i]) & 0xC0) != 0x80) bounds.push_back(i);
    }
    bounds.push_back(text->size());
    const size_t characters = bounds.size() - 1;
    auto keeping = [&](size_t keep) {
        // Keeping 5 characters in the middle mode leaves 3 in front and 2 at the back. Every other
        // mode cuts at the end: back is 0, and the last substr starts at the text's end and is
        // empty.
        const size_t front = mode == B_TRUNCATE_MIDDLE ? (keep + 1) / 2 : keep;
        const size_t back = keep - front;
        return text->substr(0, bounds[front]) + "\u2026" + text->substr(bounds[characters - back]);
    };
    // The most characters that still fit; the width grows with the characters kept.
    size_t fits = 0, tooMany = characters;
    // tooMany is known not to fit, as the whole text was too wide. With 10 characters this tries 5
    // first, then 7 if that fitted or 2 if it did not.
    while (tooMany - fits > 1) {
        const size_t middle = (fits + tooMany) / 2;
        if (StringWidth(keeping(middle).c_str()) <= width) fits = middle;
        else tooMany = middle;
    }
    *text = keeping(fits);
}

namespace glyfto::kit {

QRect Geometry(const BRect& frame) {
    // A frame of (10, 20, 109, 39) gives 100 by 20 pixels at (10, 20); a default BRect, whose
    // width is -1, gives an empty one.
    return QRect(qRound(frame.left), qRound(frame.top), qRound(frame.Width()) + 1, qRound(frame.Height()) + 1);
}

QColor LabelColorOn(rgb_color background) {
    constexpr uint8 kDarkBelow = 122;
    // One bright component is enough to count as light: pure blue (0, 0, 255) gets the dark text.
    const bool dark = background.red < kDarkBelow && background.green < kDarkBelow && background.blue < kDarkBelow;
    return dark ? QColor(240, 240, 240) : QColor(18, 18, 18);
}

// Qt shows a doubled mark as one plain '&': "Cut & Paste" is passed on as "Cut && Paste".
QString MenuText(const std::string& label) { return QString::fromStdString(label).replace('&', "&&"); }

bool DropMessage(const QMimeData* data, BMessage* message) {
    if (data == nullptr) return false;
    // A colour goes first: when a drag carries both a colour and URLs, the URLs are ignored.
    if (data->hasColor()) {
        if (message != nullptr) {
            const QColor color = qvariant_cast<QColor>(data->colorData());
            const rgb_color rgb{uint8(color.red()), uint8(color.green()), uint8(color.blue()), uint8(color.alpha())};
            message->what = B_PASTE;
            message->AddData("RGBColor", B_RGB_COLOR_TYPE, &rgb, sizeof rgb);
        }
        return true;
    }
    // Local files become references; other addresses (a link from a browser) are handed over
    // as "be:url" texts, so that the view can say what it refused. Qt turns the comment
    // lines of a uri-list into URLs without a scheme: those are no addresses at all.
    std::vector<std::string> paths;
    std::vector<std::string> others;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
        else if (!url.scheme().isEmpty()) others.push_back(url.toString().toStdString());
    }
    if (paths.empty() && others.empty()) return false;
    if (message != nullptr) {
        message->what = B_SIMPLE_DATA;
        for (const std::string& path : paths) {
            const entry_ref ref(path);
            message->AddRef("refs", &ref);
        }
        for (const std::string& other : others) message->AddString("be:url", other.c_str());
    }
    return true;
}

// A drop is always taken as a copy: a source that hears "moved" may delete its file.
bool Acceptable(QDragMoveEvent* event) {
    // The null message asks only whether the data would do; nothing is built for each move of the
    // pointer.
    if (!(event->possibleActions() & Qt::CopyAction) || !DropMessage(event->mimeData(), nullptr)) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

bool Deliver(QDropEvent* event, Peer* peer) {
    BMessage message;
    // The same call that judges the data fills the message, so a refused drop sends nothing.
    if (!(event->possibleActions() & Qt::CopyAction) || !DropMessage(event->mimeData(), &message)) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    peer->Target().SendMessage(&message);
    return true;
}

bool SendMouseDown(QMouseEvent* event, Peer* peer) {
    int32 buttons = 0;
    if (event->button() == Qt::LeftButton) buttons = B_PRIMARY_MOUSE_BUTTON;
    else if (event->button() == Qt::RightButton) buttons = B_SECONDARY_MOUSE_BUTTON;
    else if (event->button() == Qt::MiddleButton) buttons = B_TERTIARY_MOUSE_BUTTON;
    // For other buttons false leaves the press unaccepted in PeerWidget's mousePressEvent, so Qt
    // offers it to the parent widget.
    if (buttons == 0) return false;
    const BPoint where(float(event->position().x()), float(event->position().y()));
    BMessage down(kMouseDown);
    down.AddData("where", B_RAW_TYPE, &where, sizeof where);
    down.AddInt32("buttons", buttons);
    peer->Target().SendMessage(&down);
    return true;
}

void PaintPicture(QWidget* widget, const Picture& picture) {
    if (picture.empty()) return;
    QPainter painter(widget);
    for (const DrawOp& op : picture) {
        // Alpha counts in B_OP_ALPHA only; in the other modes the colour is drawn opaque.
        const QColor color = ToQt(op.color, op.mode == B_OP_ALPHA);
        switch (op.kind) {
            case DrawOp::kLine: {
                // A pen size below 1 still draws a line one unit wide.
                QPen pen(color, std::max(1.0f, op.penSize));
                // A square cap reaches half the pen's width past each end, so the end points are
                // covered too; a flat cap would stop at them.
                pen.setCapStyle(Qt::SquareCap);
                painter.setPen(pen);
                painter.drawLine(QPointF(op.from.x, op.from.y), QPointF(op.to.x, op.to.y));
                break;
            }

            case DrawOp::kString:
                painter.setFont(ToQt(op.font));
                painter.setPen(color);
                painter.drawText(QPointF(op.from.x, op.from.y), QString::fromStdString(op.text));
                break;
        }
    }
}

}  // namespace glyfto::kit
