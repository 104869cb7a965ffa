/*
 * Keeps a target as two tokens instead of pointers and sends through BLooper::Deliver, so a
 * messenger may outlive its looper and then gets an error back.
 */
#include "app/Messenger.h"

#include "app/Looper.h"

BMessenger::BMessenger(const BHandler* handler, const BLooper* looper, status_t* result) {
    status_t status = B_OK;
    if (handler != nullptr) {
        const BLooper* owner = handler->Looper();
        // On a mismatch both tokens stay 0, and later sends return B_BAD_PORT_ID even if the
        // caller passed no result.
        if (owner == nullptr || (looper != nullptr && looper != owner)) {
            status = B_BAD_HANDLER;
        } else {
            looper_ = owner->token_;
            handler_ = handler->token_;
        }
    } else if (looper != nullptr) {
        looper_ = looper->token_;
        handler_ = looper->token_;
    } else {
        status = B_BAD_VALUE;
    }
    if (result != nullptr) *result = status;
}

status_t BMessenger::SendMessage(uint32 what) const {
    BMessage message(what);
    return SendMessage(&message);
}

status_t BMessenger::SendMessage(BMessage* message) const {
    if (message == nullptr) return B_BAD_VALUE;
    if (looper_ == 0) return B_BAD_PORT_ID;
    return BLooper::Deliver(looper_, handler_, *message);
}
