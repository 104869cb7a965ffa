/*
 * Keeps a progress bar's value, maximum and labels on the view's side and hands them to its peer
 * as one state. Changes pass through Changed, which also notes the step shown, so that SetTo can
 * skip moves too small to see.
 */
#include "interface/StatusBar.h"

#include <algorithm>

#include "interface/StatusBarPeer.h"

using glyfto::kit::StatusBarPeer;

BStatusBar::BStatusBar(BRect frame, const char* name, const char* label, const char* trailingLabel)
    : BView(frame, name, B_WILL_DRAW, std::make_shared<StatusBarPeer>()) {
    Reset(label, trailingLabel);
}

void BStatusBar::Reset(const char* label, const char* trailingLabel) {
    label_ = label ? label : "";
    trailingLabel_ = trailingLabel ? trailingLabel : "";
    current_ = 0;
    maximum_ = 100;
    Changed();
}

// A conversion may move the bar once per byte; only a move the bar can show goes to the GUI.
void BStatusBar::SetTo(float value) {
    current_ = std::clamp(value, 0.0f, maximum_);
    // Of 100, a move from 50.001 to 50.002 stays at step 5000 and sends nothing; current_ still
    // takes it, so small deltas add up.
    if (Step() != shownStep_) Changed();
}

void BStatusBar::Update(float delta) { SetTo(current_ + delta); }

void BStatusBar::SetMaxValue(float maximum) {
    maximum_ = maximum;
    current_ = std::clamp(current_, 0.0f, std::max(maximum_, 0.0f));
    Changed();
}

// 25 of 100 is step 2500; a maximum of 0 or less gives 0 instead of a division by it.
int32 BStatusBar::Step() const { return maximum_ > 0 ? int32(current_ / maximum_ * glyfto::kit::kBarSteps) : 0; }

void BStatusBar::Changed() {
    shownStep_ = Step();
    GuiPeer<StatusBarPeer>().UpdateOwn([&](glyfto::kit::StatusBarState& s) {
        s.label = label_;
        s.trailingLabel = trailingLabel_;
        s.current = current_;
        s.maximum = maximum_;
    });
}
