// Something that handles messages inside a looper's thread.
#pragma once

#include <string>

#include "support/SupportDefs.h"

class BLooper;
class BMessage;

class BHandler {
public:
    explicit BHandler(const char* name = nullptr);
    virtual ~BHandler();
    BHandler(const BHandler&) = delete;
    BHandler& operator=(const BHandler&) = delete;

    // Passes the message on to the next handler; a message nobody takes is dropped.
    virtual void MessageReceived(BMessage* message);

    BLooper* Looper() const { return looper_; }
    const char* Name() const { return name_.c_str(); }
    void SetNextHandler(BHandler* handler) { next_ = handler; }
    BHandler* NextHandler() const { return next_; }

private:
    friend class BLooper;
    friend class BMessenger;

    std::string name_;
    BLooper* looper_ = nullptr;
    BHandler* next_ = nullptr;
    // Messages name their target by token, so a handler that is gone is never reached.
    const int32 token_;
};
