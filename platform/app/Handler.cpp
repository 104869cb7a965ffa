/*
 * Draws handler tokens from one atomic counter, so concurrent constructions get different ones,
 * and forwards messages down the chain.
 */
#include "app/Handler.h"

#include <atomic>

namespace {
std::atomic<int32> gNextToken{1};
}

BHandler::BHandler(const char* name) : name_(name ? name : ""), token_(gNextToken++) {}

BHandler::~BHandler() = default;

void BHandler::MessageReceived(BMessage* message) {
    if (next_ != nullptr) next_->MessageReceived(message);
}
