#include "addon/ProgressWindow.h"

#include <cmath>
#include <string>

#include "interface/Box.h"
#include "interface/StringView.h"

namespace {

// B_NOT_RESIZABLE and a bit the window layer has no name for.
constexpr uint32 kProgressWindowFlags = 0x20000002;

void setAddonColors(BView* view) {
    view->SetHighColor(10, 10, 10, 0);
    view->SetViewColor(217, 217, 217, 0);
    view->SetLowColor(217, 217, 217, 0);
}

// The largest size, up to the view's own, at which a line of its font fits the height of its
// frame and text its width: the frames are small, and the desktop's fonts larger than those
// they were made for.
void fitFont(BStringView* view, const char* text) {
    BFont font;
    view->GetFont(&font);
    const BRect frame = view->Frame();
    for (float size = font.Size(); size > 1; size -= 1) {
        font.SetSize(size);
        font_height height;
        font.GetHeight(&height);
        const bool fitsHeight = std::ceil(height.ascent + height.descent) <= frame.Height() + 1;
        if (fitsHeight && (text == nullptr || font.StringWidth(text) <= frame.Width() + 1)) break;
    }
    view->SetFontSize(font.Size());
}

}  // namespace

ProgressWindow::ProgressWindow()
    : BWindow(BRect(100, 15, 300, 39), "GLY-Addon", B_MODAL_WINDOW, kProgressWindowFlags, B_CURRENT_WORKSPACE) {
    SetLook(B_BORDERED_WINDOW_LOOK);

    // One point larger than the window on every side, so that its border is out of sight.
    BBox* box = new BBox(BRect(-1, -1, 201, 25), "backview", B_FOLLOW_NONE, B_WILL_DRAW, B_FANCY_BORDER);
    box->SetBorder(B_FANCY_BORDER);
    BStringView* info = new BStringView(BRect(120, 4, 194, 14), "BSI", "Glyfto-Addon", B_FOLLOW_NONE, B_WILL_DRAW);
    name_ = new BStringView(BRect(5, 12, 190, 24), "BSV", "GLY-Addon", B_FOLLOW_NONE, B_WILL_DRAW);
    for (BView* view : {static_cast<BView*>(box), static_cast<BView*>(info), static_cast<BView*>(name_)})
        setAddonColors(view);
    fitFont(info, info->Text());
    fitFont(name_, nullptr);
    // The name's frame lies over the foot of "Glyfto-Addon"; the same grey beneath shows that too.
    name_->SetViewColor(B_TRANSPARENT_COLOR);

    box->AddChild(info);
    box->AddChild(name_);
    AddChild(box);
}

bool ProgressWindow::QuitRequested() { return false; }

void ProgressWindow::ShowName(const char* name) {
    if (!Lock()) return;
    // A long name keeps its start and its end.
    std::string shown = name;
    BFont font;
    name_->GetFont(&font);
    font.TruncateString(&shown, B_TRUNCATE_MIDDLE, name_->Bounds().Width());
    name_->SetText(shown.c_str());
    Unlock();
}
