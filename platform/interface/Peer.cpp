#include "interface/Peer.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMoveEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/AppDefs.h"

namespace glyfto::kit {
namespace {

QColor ToQt(rgb_color color, bool withAlpha = false)
{
    return QColor(color.red, color.green, color.blue, withAlpha ? color.alpha : 255);
}

QFont ToQt(const BFont& font)
{
    QFont qfont = QApplication::font();
    qfont.setPixelSize(std::max(1, qRound(font.Size())));
    qfont.setBold((font.Face() & B_BOLD_FACE) != 0);
    return qfont;
}

// Edges lie on pixel centres, so a frame covers one pixel more than its width.
QRect Geometry(const BRect& frame)
{
    return QRect(qRound(frame.left), qRound(frame.top), qRound(frame.Width()) + 1,
                 qRound(frame.Height()) + 1);
}

// Controls write their labels in the desktop's text colour, unless it would vanish on the
// background they were given.
QColor TextOn(const QColor& background)
{
    QColor text = QApplication::palette().color(QPalette::WindowText);
    if (std::abs(text.lightness() - background.lightness()) >= 96)
        return text;
    return background.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
}

QString MenuText(const std::string& label)
{
    return QString::fromStdString(label).replace('&', "&&");
}

// What a drag offers, as the message a view receives for it: a colour as B_PASTE, local
// files as B_SIMPLE_DATA. False when it offers neither.
bool DropMessage(const QMimeData* data, BMessage* message)
{
    if (data == nullptr)
        return false;
    if (data->hasColor()) {
        if (message != nullptr) {
            const QColor color = qvariant_cast<QColor>(data->colorData());
            const rgb_color rgb{uint8(color.red()), uint8(color.green()), uint8(color.blue()),
                                uint8(color.alpha())};
            message->what = B_PASTE;
            message->AddData("RGBColor", B_RGB_COLOR_TYPE, &rgb, sizeof rgb);
        }
        return true;
    }
    // Qt turns comment lines of a uri-list into URLs of their own; only local files count.
    std::vector<std::string> paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    }
    if (paths.empty())
        return false;
    if (message != nullptr) {
        message->what = B_SIMPLE_DATA;
        for (const std::string& path : paths) {
            const entry_ref ref(path);
            message->AddRef("refs", &ref);
        }
    }
    return true;
}

void PaintPicture(QWidget* widget, const Picture& picture)
{
    if (picture.empty())
        return;
    QPainter painter(widget);
    for (const DrawOp& op : picture) {
        const QColor color = ToQt(op.color, op.mode == B_OP_ALPHA);
        switch (op.kind) {
            case DrawOp::Line: {
                QPen pen(color, std::max(1.0f, op.penSize));
                pen.setCapStyle(Qt::SquareCap);
                painter.setPen(pen);
                painter.drawLine(QPointF(op.from.x, op.from.y), QPointF(op.to.x, op.to.y));
                break;
            }

            case DrawOp::String:
                painter.setFont(ToQt(op.font));
                painter.setPen(color);
                painter.drawText(QPointF(op.from.x, op.from.y), QString::fromStdString(op.text));
                break;
        }
    }
}

// Every widget of a view paints its view colour, then what its Draw recorded, and turns
// drops into messages for its view.
template <class Base>
class PeerWidget : public Base {
public:
    explicit PeerWidget(Peer* peer) : peer_(peer)
    {
        this->setAcceptDrops(true);
        this->setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        Base::paintEvent(event);
        if (peer_->Applied().picture)
            PaintPicture(this, *peer_->Applied().picture);
    }

    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (DropMessage(event->mimeData(), nullptr))
            event->acceptProposedAction();
    }

    void dragMoveEvent(QDragMoveEvent* event) override
    {
        if (DropMessage(event->mimeData(), nullptr))
            event->acceptProposedAction();
    }

    void dropEvent(QDropEvent* event) override
    {
        BMessage message;
        if (!DropMessage(event->mimeData(), &message))
            return;
        event->acceptProposedAction();
        peer_->Target().SendMessage(&message);
    }

    Peer* const peer_;
};

class StatusBarWidget : public PeerWidget<QWidget> {
public:
    using PeerWidget::PeerWidget;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        PeerWidget::paintEvent(event);
        const PeerState& state = peer_->Applied();
        if (state.text.empty() && state.trailingText.empty())
            return;
        QPainter painter(this);
        painter.setPen(ToQt(state.highColor));
        const QRect labels(0, 0, width(), fontMetrics().height());
        painter.drawText(labels, Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(state.text));
        painter.drawText(labels, Qt::AlignRight | Qt::AlignVCenter,
                         QString::fromStdString(state.trailingText));
    }
};

class WindowWidget : public QWidget {
public:
    explicit WindowWidget(Peer* peer) : peer_(peer) {}

    void SetMargin(int margin) { margin_ = margin; }

protected:
    void moveEvent(QMoveEvent* event) override
    {
        QWidget::moveEvent(event);
        const QPoint content = geometry().topLeft() + QPoint(margin_, margin_);
        peer_->WindowMoved(content.x(), content.y());
    }

    // Closing is the window thread's decision: it gets a quit request and answers it.
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        peer_->Target().SendMessage(B_QUIT_REQUESTED);
    }

    void paintEvent(QPaintEvent*) override
    {
        if (margin_ == 0)
            return;
        QPainter painter(this);
        const QRect inside = rect().adjusted(margin_, margin_, -margin_, -margin_);
        const QRegion border = QRegion(rect()) - QRegion(inside);
        painter.setClipRegion(border);
        painter.fillRect(rect(), palette().color(QPalette::Dark));
    }

private:
    Peer* const peer_;
    int margin_ = 0;
};

void BuildMenu(QMenu* menu, const MenuModel& model, Peer* peer)
{
    menu->setFont(ToQt(model.font));
    for (const MenuModel::Item& item : model.items) {
        if (item.submenu) {
            QMenu* submenu = menu->addMenu(MenuText(item.label));
            BuildMenu(submenu, *item.submenu, peer);
            continue;
        }
        QAction* action = menu->addAction(MenuText(item.label));
        action->setCheckable(true);
        action->setChecked(item.marked);
        const int32 id = int32(item.id);
        QObject::connect(action, &QAction::triggered, menu, [peer, id] {
            BMessage chosen(kControlEvent);
            chosen.AddInt32("item", id);
            peer->Target().SendMessage(&chosen);
        });
    }
}

// The GUI thread may make a child's widget before its older siblings', so widgets are
// stacked by the order in which their views were added.
constexpr const char* kOrder = "glyfto-order";

void Restack(QWidget* parent)
{
    std::vector<QWidget*> children;
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->property(kOrder).isValid())
            children.push_back(child);
    }
    std::stable_sort(children.begin(), children.end(), [](QWidget* a, QWidget* b) {
        return a->property(kOrder).toInt() < b->property(kOrder).toInt();
    });
    for (QWidget* child : children)
        child->raise();
}

std::mutex gColorsMutex;
rgb_color gPanelColor{216, 216, 216, 255};
rgb_color gMenuColor{216, 216, 216, 255};

rgb_color FromQt(const QColor& color)
{
    return rgb_color{uint8(color.red()), uint8(color.green()), uint8(color.blue()), 255};
}

}  // namespace

bool HaveApplication()
{
    return QCoreApplication::instance() != nullptr;
}

bool IsGuiThread()
{
    return HaveApplication() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void RunInGui(std::function<void()> call)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}

void RunInGuiAndWait(const std::function<void()>& call)
{
    if (IsGuiThread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&call] { call(); },
                              Qt::BlockingQueuedConnection);
}

bool HasDesktop()
{
    if (!HaveApplication())
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != "offscreen" && platform != "minimal";
}

void TakeDesktopColors()
{
    std::lock_guard lock(gColorsMutex);
    gPanelColor = FromQt(QApplication::palette().color(QPalette::Window));
    gMenuColor = FromQt(QApplication::palette("QMenu").color(QPalette::Window));
}

rgb_color DesktopColor(color_which which)
{
    std::lock_guard lock(gColorsMutex);
    return which == B_MENU_BACKGROUND_COLOR ? gMenuColor : gPanelColor;
}

BMessenger Peer::Target() const
{
    std::lock_guard lock(mutex_);
    return state_.target;
}

void Peer::Schedule()
{
    {
        std::lock_guard lock(mutex_);
        if (scheduled_ || destroyed_ || !HaveApplication())
            return;
        scheduled_ = true;
    }
    RunInGui([self = shared_from_this()] { self->Sync(); });
}

void Peer::Destroy()
{
    {
        std::lock_guard lock(mutex_);
        destroyed_ = true;
    }
    if (HaveApplication())
        RunInGui([self = shared_from_this()] { delete self->widget_; });
}

void Peer::Sync()
{
    PeerState state;
    {
        std::lock_guard lock(mutex_);
        scheduled_ = false;
        if (destroyed_)
            return;
        state = state_;
    }
    if (Widget() == nullptr)
        return;
    if (kind_ == PeerKind::Window)
        ApplyWindow(state);
    else
        Apply(state);
    applied_ = std::move(state);
    firstApply_ = false;
}

QWidget* Peer::Widget()
{
    // Widgets may be touched in the GUI thread only, and Qt does not check that for us.
    if (!IsGuiThread()) {
        std::fprintf(stderr, "glyfto: a widget was touched outside the GUI thread\n");
        std::abort();
    }
    if (!created_) {
        created_ = true;
        Create();
    }
    return widget_;
}

QWidget* Peer::Container()
{
    QWidget* widget = Widget();
    return container_ ? container_.data() : widget;
}

void Peer::Create()
{
    switch (kind_) {
        case PeerKind::Window: {
            auto* window = new WindowWidget(this);
            container_ = new PeerWidget<QWidget>(this);
            container_->setParent(window);
            widget_ = window;
            break;
        }

        case PeerKind::View:
            widget_ = new PeerWidget<QWidget>(this);
            break;

        case PeerKind::Box:
            widget_ = new PeerWidget<QFrame>(this);
            break;

        case PeerKind::StringView: {
            auto* label = new PeerWidget<QLabel>(this);
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            label->setMargin(0);
            label->setIndent(0);
            widget_ = label;
            break;
        }

        case PeerKind::StatusBar: {
            widget_ = new StatusBarWidget(this);
            auto* bar = new QProgressBar(widget_);
            bar->setRange(0, kBarSteps);
            bar->setTextVisible(false);
            part_ = bar;
            break;
        }

        case PeerKind::CheckBox: {
            auto* box = new PeerWidget<QCheckBox>(this);
            QObject::connect(box, &QCheckBox::clicked, box, [this](bool checked) {
                BMessage clicked(kControlEvent);
                clicked.AddInt32("value", checked ? 1 : 0);
                Target().SendMessage(&clicked);
            });
            widget_ = box;
            break;
        }

        case PeerKind::MenuField:
            widget_ = new PeerWidget<QWidget>(this);
            part_ = new QLabel(widget_);
            button_ = new QPushButton(widget_);
            break;
    }
}

void Peer::WindowMoved(int x, int y)
{
    if (qRound(applied_.frame.left) == x && qRound(applied_.frame.top) == y)
        return;
    applied_.frame.OffsetTo(BPoint(x, y));
    const BPoint where(x, y);
    BMessage moved(kWindowMoved);
    moved.AddData("where", B_RAW_TYPE, &where, sizeof where);
    Target().SendMessage(&moved);
}

void Peer::Apply(const PeerState& s)
{
    QWidget* widget = widget_;
    const bool first = firstApply_;
    const PeerState& old = applied_;

    if (first)
        widget->setObjectName(QString::fromStdString(s.name));
    if (first || s.parent != old.parent) {
        QWidget* parent = s.parent ? s.parent->Container() : nullptr;
        widget->setParent(parent);
        if (parent != nullptr) {
            widget->setProperty(kOrder, s.order);
            Restack(parent);
            widget->show();
        }
    }
    if (first || s.frame != old.frame)
        widget->setGeometry(Geometry(s.frame));
    if (first || s.viewColor != old.viewColor || s.highColor != old.highColor) {
        const QColor view = ToQt(s.viewColor);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, view);
        palette.setColor(QPalette::Light, view.lighter(140));
        palette.setColor(QPalette::Dark, view.darker(160));
        const bool control = kind_ == PeerKind::CheckBox || kind_ == PeerKind::MenuField;
        palette.setColor(QPalette::WindowText, control ? TextOn(view) : ToQt(s.highColor));
        widget->setPalette(palette);
    }
    if (first || !(s.font == old.font))
        widget->setFont(ToQt(s.font));
    if (first || s.navigable != old.navigable)
        widget->setFocusPolicy(s.navigable ? Qt::StrongFocus : Qt::NoFocus);

    switch (kind_) {
        case PeerKind::Window:
        case PeerKind::View:
            break;

        case PeerKind::Box:
            if (first || s.border != old.border) {
                auto* frame = static_cast<QFrame*>(widget);
                frame->setLineWidth(1);
                switch (s.border) {
                    case B_PLAIN_BORDER:
                        frame->setFrameStyle(QFrame::Box | QFrame::Plain);
                        break;
                    case B_FANCY_BORDER:
                        frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
                        break;
                    case B_NO_BORDER:
                        frame->setFrameStyle(QFrame::NoFrame);
                        break;
                }
            }
            break;

        case PeerKind::StringView:
            if (first || s.text != old.text)
                static_cast<QLabel*>(widget)->setText(QString::fromStdString(s.text));
            break;

        case PeerKind::StatusBar: {
            auto* bar = static_cast<QProgressBar*>(part_.data());
            const int height = std::min(widget->height(), qRound(s.font.Size()) + 6);
            bar->setGeometry(0, widget->height() - height, widget->width(), height);
            const float fraction = s.maximum > 0 ? std::clamp(s.current / s.maximum, 0.0f, 1.0f)
                                                 : 0.0f;
            bar->setValue(int(fraction * kBarSteps));
            if (s.text != old.text || s.trailingText != old.trailingText)
                widget->update();
            break;
        }

        case PeerKind::CheckBox: {
            auto* box = static_cast<QCheckBox*>(widget);
            if (first || s.text != old.text)
                box->setText(QString::fromStdString(s.text));
            box->setChecked(s.value != 0);
            break;
        }

        case PeerKind::MenuField: {
            auto* label = static_cast<QLabel*>(part_.data());
            auto* button = static_cast<QPushButton*>(button_.data());
            const int divider = std::clamp(qRound(s.divider), 0, widget->width());
            label->setGeometry(0, 0, divider, widget->height());
            label->setText(QString::fromStdString(s.text));
            button->setGeometry(divider, 0, widget->width() - divider, widget->height());
            button->setText(MenuText(s.menuLabel));
            if (s.menu != old.menu) {
                delete button->menu();
                auto* menu = new QMenu(widget);
                if (s.menu)
                    BuildMenu(menu, *s.menu, this);
                button->setMenu(menu);
            }
            break;
        }
    }
    if (s.picture != old.picture)
        widget->update();
}

void Peer::ApplyWindow(const PeerState& s)
{
    auto* window = static_cast<WindowWidget*>(widget_.data());
    const bool first = firstApply_;
    const PeerState& old = applied_;
    const bool frameless = s.look == B_BORDERED_WINDOW_LOOK || s.look == B_MODAL_WINDOW_LOOK;
    const int margin = s.look == B_BORDERED_WINDOW_LOOK ? 1 : s.look == B_MODAL_WINDOW_LOOK ? 3 : 0;
    const bool fixed = (s.windowFlags & B_NOT_RESIZABLE) != 0;

    if (first)
        window->setObjectName(QString::fromStdString(s.name));
    if (first || s.look != old.look || s.type != old.type || s.windowFlags != old.windowFlags) {
        Qt::WindowFlags flags = Qt::Window;
        if (frameless) {
            flags |= Qt::FramelessWindowHint;
        } else {
            flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                     | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint;
            if (!fixed && !(s.windowFlags & B_NOT_ZOOMABLE))
                flags |= Qt::WindowMaximizeButtonHint;
        }
        if (s.type == B_MODAL_WINDOW) {
            flags |= Qt::WindowStaysOnTopHint;
            window->setWindowModality(Qt::ApplicationModal);
        }
        // Changing the flags of a shown window hides it; it is shown again below.
        window->setWindowFlags(flags);
        window->SetMargin(margin);
    }
    if (first || s.text != old.text)
        window->setWindowTitle(QString::fromStdString(s.text));
    if (first || s.frame != old.frame || s.look != old.look || s.windowFlags != old.windowFlags) {
        const QRect content = Geometry(s.frame);
        const QRect outer = content.adjusted(-margin, -margin, margin, margin);
        applied_.frame = s.frame;
        if (fixed)
            window->setFixedSize(outer.size());
        else
            window->setMinimumSize(0, 0);
        window->setGeometry(outer);
        container_->setGeometry(margin, margin, content.width(), content.height());
        window->update();
    }
    if (window->isVisible() != s.visible)
        window->setVisible(s.visible);
}

}  // namespace glyfto::kit
