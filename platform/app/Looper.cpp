/*
 * Runs message loops whose cross-thread state sits in a Shared block that outlives the looper. A
 * posted message is copied into an Envelope under its handler's token, queued by Enqueue, and
 * popped by Loop in the looper's own thread or by DispatchNext in a foreign one; Dispatch then
 * finds the handler while the looper's lock is held. Shared::mutex guards the queue and the lock's
 * bookkeeping for short moments only, while the looper's lock is an owner and a count kept under
 * it. Quit raises a flag, and the loop's thread does the deleting.
 */
#include "app/Looper.h"

#include <QCoreApplication>
#include <QThread>

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct BLooper::Envelope {
    BMessage message;
    int32 handler = 0;
};

// Lives as long as anyone still waits on the looper, so a looper may delete itself while
// other threads wait for its lock or for its end.
struct BLooper::Shared {
    // The loop's thread is joined by whoever lets go of this last, unless that is the
    // thread itself.
    ~Shared() {
        // A looper that never ran has no thread here, nor has one whose thread EndWatch::Join took
        // over.
        if (!thread.joinable()) return;
        if (thread.get_id() == std::this_thread::get_id()) thread.detach();
        else thread.join();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Envelope> queue;
    // The default id stands for no owner. The owner may lock again, so lockCount holds the depth,
    // and the lock is free at 0.
    std::thread::id owner;
    int32 lockCount = 0;
    int32 lockRequests = 0;
    std::thread thread;
    std::thread::id loopThread;
    bool running = false;
    bool quitting = false;
    // Set only after the looper's destructor has returned, so whoever sees it must not touch the
    // looper again.
    bool finished = false;
};

namespace {

// Deliver takes this before a looper's Shared::mutex, so no code may take it while holding a
// Shared::mutex: the two orders together could deadlock.
std::mutex gRegistryMutex;
std::map<int32, BLooper*> gLoopers;

bool inGuiThread() {
    QCoreApplication* qt = QCoreApplication::instance();
    return qt != nullptr && QThread::currentThread() == qt->thread();
}

// The GUI thread never just blocks: the window thread it waits for may itself be
// waiting on the GUI thread (an alert it shows), so between short waits it goes on
// handling Qt's events.
template <typename Ready>
void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, Ready ready) {
    if (!inGuiThread()) {
        changed.wait(lock, ready);
        return;
    }
    // The mutex is released while events run, since their handlers may lock or post to this same
    // looper; ready is tested again only with it held.
    while (!changed.wait_for(lock, std::chrono::milliseconds(5), ready)) {
        lock.unlock();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        lock.lock();
    }
}

}  // namespace

bool BLooper::Quitting(Shared& shared) {
    std::lock_guard lock(shared.mutex);
    return shared.quitting;
}

BLooper::BLooper(const char* name) : BHandler(name), shared_(std::make_shared<Shared>()) {
    // The maker's lock keeps the new loop from handling messages until Run gives it up. The looper
    // is also its own handler, so a message posted without a handler finds it by its token.
    Lock();
    AddHandler(this);
    std::lock_guard registry(gRegistryMutex);
    gLoopers[TokenOf(this)] = this;
}

BLooper::~BLooper() {
    Unregister();
    // Handlers still attached outlive the looper, so they must not keep a pointer to it.
    for (auto& [token, handler] : handlers_) handler->looper_ = nullptr;
}

void BLooper::Unregister() {
    std::lock_guard registry(gRegistryMutex);
    gLoopers.erase(TokenOf(this));
}

void BLooper::Run() {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->running) return;
        shared_->running = true;
        // Started under the mutex: Loop takes the same mutex before it records its id, so it
        // cannot get further before thread is assigned.
        shared_->thread = std::thread([this] { Loop(); });
    }
    Unlock();
}

void BLooper::Loop() {
    // The signals that end the application go to its own thread, which handles them at once;
    // a loop's thread may wait where they would wait with it (under ThreadSanitizer, a signal
    // to a thread waiting on a condition is held until the wait ends).
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&quitSignals, signal);
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
    // This reference keeps the mutex and the condition alive past the deletion below.
    std::shared_ptr<Shared> shared = shared_;
    {
        std::lock_guard lock(shared->mutex);
        shared->loopThread = std::this_thread::get_id();
    }
    for (;;) {
        Envelope envelope;
        {
            std::unique_lock lock(shared->mutex);
            // Quitting wins over a filled queue: messages still queued then are dropped.
            shared->changed.wait(lock, [&] { return shared->quitting || !shared->queue.empty(); });
            if (shared->quitting) break;
            envelope = std::move(shared->queue.front());
            shared->queue.pop_front();
        }
        Lock();
        // Another thread may have quit the looper while this one waited for the lock.
        if (Quitting(*shared)) break;
        Dispatch(envelope);
        if (Quitting(*shared)) break;
        Unlock();
    }
    // After a handler called Quit, this thread holds the lock already and the count goes from 1 to
    // 2; the reset to 0 below clears it whatever the depth. Holding it through the destructor
    // keeps other threads waiting in Lock until finished lets them go with false.
    Lock();
    Unregister();
    delete this;
    std::lock_guard lock(shared->mutex);
    shared->finished = true;
    shared->owner = {};
    shared->lockCount = 0;
    shared->changed.notify_all();
}

void BLooper::Quit() {
    std::shared_ptr<Shared> shared = shared_;
    std::unique_lock lock(shared->mutex);
    if (!shared->running) {
        // Unregister takes the registry mutex, so Shared::mutex must be free first.
        lock.unlock();
        Unregister();
        delete this;
        return;
    }
    shared->quitting = true;
    // The loop's thread cannot wait for itself; Loop sees the flag once the current message
    // returns.
    if (shared->loopThread == std::this_thread::get_id()) return;
    // The caller's lock is given up at any depth, or the loop could never take it to finish.
    if (shared->owner == std::this_thread::get_id()) {
        shared->owner = {};
        shared->lockCount = 0;
    }
    shared->changed.notify_all();
    waitUntil(lock, shared->changed, [&] { return shared->finished; });
}

BLooper::EndWatch BLooper::WatchEnd() const {
    EndWatch watch;
    watch.shared_ = shared_;
    return watch;
}

bool BLooper::EndWatch::Ended() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->finished || !shared_->running;
}

void BLooper::EndWatch::Join() const {
    std::thread thread;
    {
        std::lock_guard lock(shared_->mutex);
        // Taken out under the mutex but joined without it, as the ending thread needs the mutex
        // for its last steps.
        thread = std::move(shared_->thread);
    }
    if (thread.joinable()) thread.join();
}

bool BLooper::Lock() {
    std::shared_ptr<Shared> shared = shared_;
    std::unique_lock lock(shared->mutex);
    const std::thread::id me = std::this_thread::get_id();
    if (shared->owner == me) {
        shared->lockCount++;
        return true;
    }
    shared->lockRequests++;
    // The looper may be deleted during this wait, so only the local reference is used from here
    // on.
    waitUntil(lock, shared->changed, [&] { return shared->lockCount == 0 || shared->finished; });
    shared->lockRequests--;
    if (shared->finished) return false;
    shared->owner = me;
    shared->lockCount = 1;
    return true;
}

void BLooper::Unlock() {
    std::shared_ptr<Shared> shared = shared_;
    std::lock_guard lock(shared->mutex);
    if (shared->owner != std::this_thread::get_id() || shared->lockCount == 0) return;
    if (--shared->lockCount == 0) {
        shared->owner = {};
        shared->changed.notify_all();
    }
}

bool BLooper::IsLocked() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->owner == std::this_thread::get_id() && shared_->lockCount > 0;
}

int32 BLooper::CountLockRequests() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->lockRequests;
}

status_t BLooper::PostMessage(uint32 what) {
    BMessage message(what);
    return PostMessage(&message);
}

status_t BLooper::PostMessage(BMessage* message, BHandler* handler) {
    if (message == nullptr) return B_BAD_VALUE;
    if (handler == nullptr) handler = this;
    if (handler->looper_ != this) return B_BAD_HANDLER;
    // The token, not the pointer, is queued, so a handler removed before its turn is simply not
    // found.
    Enqueue({*message, TokenOf(handler)});
    return B_OK;
}

status_t BLooper::Deliver(int32 looperToken, int32 handlerToken, const BMessage& message) {
    std::lock_guard registry(gRegistryMutex);
    auto looper = gLoopers.find(looperToken);
    if (looper == gLoopers.end()) return B_BAD_PORT_ID;
    // The registry stays locked while queueing, so the looper cannot pass Unregister and be
    // destroyed meanwhile. MessageQueued therefore runs under it too, and an override must not
    // create, unregister or message a looper.
    looper->second->Enqueue({message, handlerToken});
    return B_OK;
}

void BLooper::Enqueue(Envelope envelope) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->queue.push_back(std::move(envelope));
        shared_->changed.notify_all();
    }
    MessageQueued();
}

void BLooper::MessageQueued() {}

bool BLooper::DispatchNext() {
    Envelope envelope;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->queue.empty()) return false;
        envelope = std::move(shared_->queue.front());
        shared_->queue.pop_front();
    }
    Lock();
    Dispatch(envelope);
    Unlock();
    return true;
}

void BLooper::Dispatch(Envelope& envelope) {
    auto handler = handlers_.find(envelope.handler);
    // A message for a handler that has left the looper is dropped without notice.
    if (handler == handlers_.end()) return;
    currentMessage_ = &envelope.message;
    DispatchMessage(&envelope.message, handler->second);
    currentMessage_ = nullptr;
}

void BLooper::DispatchMessage(BMessage* message, BHandler* handler) {
    // Only a quit request aimed at the looper itself ends it; the same code sent to another
    // handler arrives there as an ordinary message.
    if (message->what == B_QUIT_REQUESTED && handler == this) {
        if (QuitRequested()) Quit();
        return;
    }
    handler->MessageReceived(message);
}

bool BLooper::QuitRequested() { return true; }

void BLooper::AddHandler(BHandler* handler) {
    handler->looper_ = this;
    handlers_[TokenOf(handler)] = handler;
}

bool BLooper::RemoveHandler(BHandler* handler) {
    if (handlers_.erase(TokenOf(handler)) == 0) return false;
    handler->looper_ = nullptr;
    return true;
}
