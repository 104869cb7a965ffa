/*
 * Keeps up to 16 returned buffers in one mutex-guarded list, so that a later conversion can reuse
 * their memory. Ownership moves out with Take and back with Give.
 */
#include "pipeline/convert/buffer_cache.h"

#include <mutex>
#include <new>
#include <vector>

namespace glyfto {

namespace {

std::mutex cacheMutex;
std::vector<BufferCache::Buffer>& cached() {
    // Never deleted, so a thread still running at exit finds the list alive.
    static auto* buffers = new std::vector<BufferCache::Buffer>;
    return *buffers;
}
constexpr std::size_t kCachedBuffers = 16;

}  // namespace

BufferCache::Buffer BufferCache::Take(std::size_t capacity) {
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto& buffers = cached();
        for (auto it = buffers.begin(); it != buffers.end(); ++it) {
            // First fit: the buffer may be larger than asked, and keeps its old contents.
            if (it->capacity < capacity) continue;
            Buffer found = std::move(*it);
            buffers.erase(it);
            return found;
        }
    }
    Buffer fresh;
    fresh.bytes.reset(new (std::nothrow) unsigned char[capacity]);
    if (fresh.bytes != nullptr) fresh.capacity = capacity;
    return fresh;
}

void BufferCache::Give(Buffer buffer) {
    if (buffer.bytes == nullptr) return;
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto& buffers = cached();
    if (buffers.size() < kCachedBuffers) buffers.push_back(std::move(buffer));
}

}  // namespace glyfto
