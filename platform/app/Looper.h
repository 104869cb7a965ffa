// A message loop with its own thread and queue, and a lock held while a handler runs.
#pragma once

#include <map>
#include <memory>

#include "app/Handler.h"
#include "app/Message.h"

class BLooper : public BHandler {
    struct Shared;

public:
    // The looper starts locked by the thread that makes it; Run hands the lock to its loop.
    explicit BLooper(const char* name = nullptr);
    ~BLooper() override;

    virtual void Run();
    // From the loop's own thread the looper ends after the current message; from any other
    // thread, which must hold the lock, Quit waits until the loop has ended. Either way the
    // looper deletes itself.
    virtual void Quit();

    bool Lock();
    void Unlock();
    // Whether the calling thread holds the lock.
    bool IsLocked() const;
    // How many threads wait for the lock now.
    int32 CountLockRequests() const;

    // The message is copied; the caller keeps its own.
    status_t PostMessage(uint32 what);
    status_t PostMessage(BMessage* message, BHandler* handler = nullptr);

    virtual void DispatchMessage(BMessage* message, BHandler* handler);
    // The message being handled, in the looper's thread; null between messages.
    BMessage* CurrentMessage() const { return currentMessage_; }
    virtual bool QuitRequested();

    void AddHandler(BHandler* handler);
    bool RemoveHandler(BHandler* handler);

    // Queues a message for the handler with that token in the looper with that token.
    static status_t Deliver(int32 looperToken, int32 handlerToken, const BMessage& message);

    // Tells whether the looper's thread has ended, also after the looper is gone: its
    // destructor runs in that thread before the thread ends.
    class EndWatch {
    public:
        // True once the loop's thread has finished, or when the loop never ran.
        bool Ended() const;
        // Once Ended, waits for the thread itself to be gone: the C library and Qt clean up
        // after it last, and nothing they use may go before.
        void Join() const;

    private:
        friend class BLooper;
        std::shared_ptr<Shared> shared_;
    };
    EndWatch WatchEnd() const;

protected:
    // Called, in whichever thread posted, after a message was queued.
    virtual void MessageQueued();
    // Handles the next queued message in the calling thread, for a loop that runs in a
    // thread the looper does not own; false when the queue was empty.
    bool DispatchNext();
    static int32 TokenOf(const BHandler* handler) { return handler->token_; }
    // Makes the looper unreachable by messengers, before its destruction begins.
    void Unregister();

private:
    struct Envelope;

    static bool Quitting(Shared& shared);
    void Enqueue(Envelope envelope);
    void Loop();
    void Dispatch(Envelope& envelope);

    std::shared_ptr<Shared> shared_;
    std::map<int32, BHandler*> handlers_;
    BMessage* currentMessage_ = nullptr;
};
