/*
 * Holds back text through a custom stdio stream that appends to a string, and host calls as stored
 * closures. Text waits for an explicit release(); each new host call tests the condition again
 * until it holds.
 */
#include "pipeline/run/held_output.h"

#include <sys/types.h>

namespace glyfto {

HeldLines::HeldLines(const Diagnostics& to, bool released) : to_(to), released_(released) {
    if (released || to.stream() == nullptr) return;
    cookie_io_functions_t io{};
    io.write = [](void* self, const char* bytes, std::size_t count) -> ssize_t {
        static_cast<HeldLines*>(self)->take(bytes, count);
        return static_cast<ssize_t>(count);
    };
    stream_ = fopencookie(this, "w", io);
    // Unbuffered, so each print reaches take() at once instead of lingering in stdio past
    // release().
    if (stream_ != nullptr) std::setvbuf(stream_, nullptr, _IONBF, 0);
}

HeldLines::~HeldLines() {
    if (stream_ != nullptr) std::fclose(stream_);
}

void HeldLines::release() {
    released_ = true;
    // A second release() finds held_ empty and repeats nothing.
    to_.write(held_.data(), held_.size());
    held_.clear();
}

void HeldLines::take(const char* bytes, std::size_t count) {
    if (released_) to_.write(bytes, count);
    else held_.append(bytes, count);
}

void HeldHost::StyUpd(const char* text) {
    // Copied, since the replay may come after the caller's buffer is gone.
    hold([this, kept = std::string(text)] { to_.StyUpd(kept.c_str()); });
}

void HeldHost::StatUpd(int64_t len, int64_t pos) {
    hold([this, len, pos] { to_.StatUpd(len, pos); });
}

void HeldHost::SetFileName(const char* name) {
    hold([this, kept = std::string(name)] { to_.SetFileName(kept.c_str()); });
}

void HeldHost::ResetStatus() {
    hold([this] { to_.ResetStatus(); });
}

void HeldHost::catchUp() {
    if (released_ || !open_()) return;
    released_ = true;
    for (const auto& call : held_) call();
    held_.clear();
}

void HeldHost::hold(std::function<void()> call) {
    // Older calls go first, so this one cannot overtake them.
    catchUp();
    if (released_) call();
    else held_.push_back(std::move(call));
}

}  // namespace glyfto
