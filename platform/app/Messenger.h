// Sends messages to a handler in a looper, from any thread, without waiting for the handling.
#pragma once

#include "app/Message.h"

class BHandler;
class BLooper;

class BMessenger {
public:
    BMessenger() = default;
    // With a handler, its looper is the target's; without one, the looper itself is.
    explicit BMessenger(const BHandler* handler, const BLooper* looper = nullptr, status_t* result = nullptr);

    status_t SendMessage(uint32 what) const;
    status_t SendMessage(BMessage* message) const;

private:
    int32 looper_ = 0;
    int32 handler_ = 0;
};
