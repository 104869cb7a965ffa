/*
 * Holds the view's side of the tree, its colours, font and drawing, and reports each change to the
 * peer, which brings it to the widget. Drawing is recorded, not painted: Invalidate posts an
 * update message to the window, DrawPass collects what Draw records into a new picture, and
 * Publish gives the peer a copy. AddChild links a child on both sides, and AttachTo takes a whole
 * subtree into a window.
 */
#include "interface/View.h"

#include "interface/PeerWidget.h"
#include "interface/ViewPeer.h"
#include "interface/Window.h"

using glyfto::kit::DrawOp;
using glyfto::kit::PeerState;

BView::BView(BRect frame, const char* name, uint32, uint32 flags)
    : BView(frame, name, flags, std::make_shared<glyfto::kit::ViewPeer>()) {}

BView::BView(BRect frame, const char* name, uint32 flags, std::shared_ptr<glyfto::kit::Peer> peer)
    : BHandler(name),
      peer_(std::move(peer)),
      frame_(frame),
      flags_(flags),
      viewColor_(ui_color(B_PANEL_BACKGROUND_COLOR)),
      lowColor_(viewColor_),
      font_(*be_plain_font),
      picture_(std::make_shared<std::vector<DrawOp>>()) {
    // Update runs the change before it returns, so capturing locals by reference is fine here and
    // in the calls below.
    peer_->Update([&](PeerState& s) {
        s.name = Name();
        s.frame = frame_;
        s.viewColor = viewColor_;
        s.highColor = highColor_;
        s.font = font_;
        s.navigable = (flags & B_NAVIGABLE) != 0;
    });
}

BView::~BView() {
    // A view owns its children. They go before the view leaves its window and gives up its own
    // widget.
    for (BView* child : children_) delete child;
    if (window_ != nullptr) window_->RemoveHandler(this);
    peer_->Destroy();
}

void BView::Draw(BRect) {}

void BView::MouseDown(BPoint where) {
    // The parent gets the point in its own coordinates: (5, 3) in a view at (20, 10) becomes (25,
    // 13).
    if (parent_ != nullptr) parent_->MouseDown(BPoint(where.x + frame_.left, where.y + frame_.top));
}

BPoint BView::ConvertToScreen(BPoint point) const {
    // Adds each frame on the way up, this view's included: x = 5 in a view at 10, in a parent at
    // 20, in a window at 100, gives 135.
    for (const BView* view = this; view != nullptr; view = view->parent_) {
        point.x += view->frame_.left;
        point.y += view->frame_.top;
    }
    if (window_ != nullptr) {
        point.x += window_->Frame().left;
        point.y += window_->Frame().top;
    }
    return point;
}

void BView::ControlEvent(BMessage*) {}

void BView::AddChild(BView* child) {
    // A child that already has a parent or a window is left where it is.
    if (child == nullptr || child->parent_ != nullptr || child->window_ != nullptr) return;
    child->parent_ = this;
    child->SetNextHandler(this);
    children_.push_back(child);
    child->peer_->Update([&](PeerState& s) {
        s.parent = peer_;
        // Read after push_back, so the first child gets 1 and later ones lie above it.
        s.order = int(children_.size());
    });
    if (window_ != nullptr) child->AttachTo(window_);
}

void BView::AttachTo(BWindow* window) {
    window_ = window;
    window->AddHandler(this);
    peer_->Update([&](PeerState& s) { s.target = BMessenger(this); });
    // Comes after window_ is set, since without a window Invalidate does nothing.
    Invalidate();
    for (BView* child : children_) child->AttachTo(window);
}

BView* BView::ChildAt(int32 index) const {
    if (index < 0 || size_t(index) >= children_.size()) return nullptr;
    return children_[index];
}

// The frame moved to the origin: (10, 20, 110, 70) gives (0, 0, 100, 50).
BRect BView::Bounds() const { return frame_.OffsetToCopy(BPoint(0, 0)); }

void BView::ColorsChanged() {
    peer_->Update([&](PeerState& s) {
        s.viewColor = viewColor_;
        s.highColor = highColor_;
    });
}

void BView::SetViewColor(rgb_color color) {
    viewColor_ = color;
    ColorsChanged();
}

void BView::SetViewColor(uint8 red, uint8 green, uint8 blue, uint8 alpha) {
    SetViewColor(rgb_color{red, green, blue, alpha});
}

void BView::SetLowColor(rgb_color color) { lowColor_ = color; }

void BView::SetLowColor(uint8 red, uint8 green, uint8 blue, uint8 alpha) {
    SetLowColor(rgb_color{red, green, blue, alpha});
}

void BView::SetHighColor(rgb_color color) {
    highColor_ = color;
    ColorsChanged();
}

void BView::SetHighColor(uint8 red, uint8 green, uint8 blue, uint8 alpha) {
    SetHighColor(rgb_color{red, green, blue, alpha});
}

void BView::SetFont(const BFont* font, uint32 mask) {
    if (font == nullptr) return;
    font_.TakeFrom(*font, mask);
    peer_->Update([&](PeerState& s) { s.font = font_; });
}

void BView::GetFont(BFont* font) const {
    if (font != nullptr) *font = font_;
}

void BView::SetToolTip(const char* text) {
    toolTip_ = text != nullptr ? text : "";
    peer_->Update([&](PeerState& s) { s.toolTip = toolTip_; });
}

void BView::SetFontSize(float size) {
    font_.SetSize(size);
    peer_->Update([&](PeerState& s) { s.font = font_; });
}

void BView::Invalidate() {
    // While one update is on its way, further calls add none, so many changes lead to one
    // DrawPass.
    if (window_ == nullptr || updatePending_ || !(flags_ & B_WILL_DRAW)) return;
    updatePending_ = true;
    BMessage update(glyfto::kit::kUpdate);
    window_->PostMessage(&update, this);
}

void BView::DrawPass() {
    // Cleared before Draw, so that an Invalidate from within Draw asks for another pass.
    updatePending_ = false;
    picture_ = std::make_shared<std::vector<DrawOp>>();
    inDrawPass_ = true;
    Draw(Bounds());
    inDrawPass_ = false;
    Publish();
}

void BView::Record(DrawOp op) {
    picture_->push_back(std::move(op));
    // Outside a pass the operation adds to the last picture and shows at once; within one,
    // DrawPass publishes everything together.
    if (!inDrawPass_) Publish();
}

void BView::Publish() {
    // A copy, because picture_ may still grow in this thread while the GUI thread paints. The new
    // pointer is also what tells Sync to repaint.
    auto picture = std::make_shared<const glyfto::kit::Picture>(*picture_);
    peer_->Update([&](PeerState& s) { s.picture = std::move(picture); });
}

void BView::BeginLineArray(int32 count) {
    inLineArray_ = true;
    lineArray_.clear();
    // The count only reserves room: more lines may follow, and zero or less reserves nothing.
    lineArray_.reserve(count > 0 ? size_t(count) : 0);
}

void BView::AddLine(BPoint from, BPoint to, rgb_color color) {
    DrawOp line{DrawOp::kLine, from, to, color, penSize_, drawingMode_, {}, font_};
    if (inLineArray_) lineArray_.push_back(std::move(line));
    else Record(std::move(line));
}

void BView::EndLineArray() {
    inLineArray_ = false;
    // Goes past Record, so that outside a pass the whole array is published once and not line by
    // line.
    for (DrawOp& line : lineArray_) picture_->push_back(std::move(line));
    lineArray_.clear();
    if (!inDrawPass_) Publish();
}

void BView::DrawString(const char* text) {
    if (text == nullptr) return;
    const BPoint start = penLocation_;
    // The pen ends behind the text, so a second DrawString without a point carries on from there.
    penLocation_.x += StringWidth(text);
    Record({DrawOp::kString, start, penLocation_, highColor_, penSize_, drawingMode_, text, font_});
}

float BView::StringWidth(const char* text) const { return text != nullptr ? glyfto::kit::TextWidth(font_, text) : 0; }

void BView::DrawString(const char* text, BPoint point) {
    MovePenTo(point);
    DrawString(text);
}

void BView::PopState() { Publish(); }
