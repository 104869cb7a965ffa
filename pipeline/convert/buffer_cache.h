// Output buffers handed from one conversion to the next.
#pragma once

#include <cstddef>
#include <memory>

namespace glyfto {

// Fresh memory costs a page fault for every page first written, which a
// small file cannot hide.
class BufferCache {
public:
    struct Buffer {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t capacity = 0;
    };
    // A buffer of at least capacity bytes, or an empty one when memory is short.
    static Buffer Take(std::size_t capacity);
    static void Give(Buffer buffer);
};

}  // namespace glyfto
