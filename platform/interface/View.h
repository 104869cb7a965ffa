// A rectangle of a window that draws itself and takes the user's drops. Its hooks run in the
// window's thread; what it draws is recorded there and painted by the GUI thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/Handler.h"
#include "interface/Font.h"
#include "interface/InterfaceDefs.h"
#include "interface/Rect.h"

class BWindow;

namespace glyfto::kit {
class Peer;
struct DrawOp;
}  // namespace glyfto::kit

class BView : public BHandler {
public:
    // The windows here never change size, so the resizing mode has nothing to act on.
    BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
    // Deletes the view's children with it.
    ~BView() override;

    virtual void Draw(BRect updateRect);
    // A button went down over the view; the message being handled holds the int32
    // "buttons". Unless a view takes it, its parent gets it.
    virtual void MouseDown(BPoint where);

    void AddChild(BView* child);
    BView* ChildAt(int32 index) const;
    BView* Parent() const { return parent_; }
    BWindow* Window() const { return window_; }
    BRect Bounds() const;
    BRect Frame() const { return frame_; }
    BPoint ConvertToScreen(BPoint point) const;

    void SetViewColor(rgb_color color);
    void SetViewColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255);
    rgb_color ViewColor() const { return viewColor_; }
    void SetLowColor(rgb_color color);
    void SetLowColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255);
    rgb_color LowColor() const { return lowColor_; }
    void SetHighColor(rgb_color color);
    void SetHighColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255);
    rgb_color HighColor() const { return highColor_; }
    void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
    void GetFont(BFont* font) const;
    void SetFontSize(float size);
    void SetPenSize(float size) { penSize_ = size; }
    float PenSize() const { return penSize_; }
    void SetDrawingMode(drawing_mode mode) { drawingMode_ = mode; }
    drawing_mode DrawingMode() const { return drawingMode_; }

    // Shown when the pointer rests on the view; empty: none.
    void SetToolTip(const char* text);
    const char* ToolTipText() const { return toolTip_.c_str(); }

    // Asks for a new Draw in the window's thread.
    void Invalidate();

    void BeginLineArray(int32 count);
    void AddLine(BPoint from, BPoint to, rgb_color color);
    void EndLineArray();
    void MovePenTo(BPoint point) { penLocation_ = point; }
    void MovePenTo(float x, float y) { penLocation_ = BPoint(x, y); }
    BPoint PenLocation() const { return penLocation_; }
    // Moves the pen to the end of the text.
    void DrawString(const char* text);
    void DrawString(const char* text, BPoint point);
    float StringWidth(const char* text) const;
    // No state is ever pushed here, so popping only hands what was drawn so far to the
    // screen at once.
    void PopState();

protected:
    // Shown by that peer, of the view's own kind.
    BView(BRect frame, const char* name, uint32 flags, std::shared_ptr<glyfto::kit::Peer> peer);
    template <class KindPeer>
    KindPeer& GuiPeer() const {
        return static_cast<KindPeer&>(*peer_);
    }

private:
    friend class BWindow;

    // A message from the GUI thread about what the user did to a control.
    virtual void ControlEvent(BMessage* message);
    void AttachTo(BWindow* window);
    void DrawPass();
    void Record(glyfto::kit::DrawOp op);
    void Publish();
    void ColorsChanged();

    const std::shared_ptr<glyfto::kit::Peer> peer_;
    BRect frame_;
    uint32 flags_;
    BView* parent_ = nullptr;
    BWindow* window_ = nullptr;
    std::vector<BView*> children_;
    rgb_color viewColor_;
    rgb_color lowColor_;
    rgb_color highColor_{0, 0, 0, 255};
    BFont font_;
    float penSize_ = 1;
    drawing_mode drawingMode_ = B_OP_COPY;
    BPoint penLocation_;
    std::string toolTip_;
    bool updatePending_ = false;
    bool inDrawPass_ = false;
    bool inLineArray_ = false;
    std::shared_ptr<std::vector<glyfto::kit::DrawOp>> picture_;
    std::vector<glyfto::kit::DrawOp> lineArray_;
};
