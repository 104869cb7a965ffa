// A check box. A click sends its message to the window, with the new value added as the
// int32 "be:value" (1 ticked, 0 clear).
#pragma once

#include <memory>
#include <string>

#include "app/Message.h"
#include "interface/View.h"

class BCheckBox : public BView {
public:
    // Takes over the message.
    BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
              uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW | B_NAVIGABLE);

    void SetValue(int32 value);
    int32 Value() const { return value_; }
    const char* Label() const { return label_.c_str(); }
    BMessage* Message() const { return message_.get(); }

private:
    void ControlEvent(BMessage* message) override;

    std::string label_;
    std::unique_ptr<BMessage> message_;
    int32 value_ = 0;
};
