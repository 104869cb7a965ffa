// A progress bar from 0 to its maximum value, with an optional label and trailing label.
#pragma once

#include <string>

#include "interface/View.h"

class BStatusBar : public BView {
public:
    BStatusBar(BRect frame, const char* name, const char* label = nullptr, const char* trailingLabel = nullptr);

    // Empties the bar and sets the maximum back to 100.
    void Reset(const char* label = nullptr, const char* trailingLabel = nullptr);
    void SetTo(float value);
    // Moves the bar on by delta.
    void Update(float delta);
    void SetMaxValue(float maximum);
    float CurrentValue() const { return current_; }
    float MaxValue() const { return maximum_; }

private:
    void Changed();
    int32 Step() const;

    std::string label_;
    std::string trailingLabel_;
    float current_ = 0;
    float maximum_ = 100;
    int32 shownStep_ = 0;
};
