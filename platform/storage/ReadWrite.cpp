/*
 * Loops over read and write in chunks of at most 1 GiB, using the count each call returns to place
 * the next. Only EINTR is tried again; other errors, EAGAIN on a non-blocking descriptor among
 * them, end the loop.
 */
#include "storage/ReadWrite.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace glyfto {

namespace {

// At most this much per call, well below what one read or write may take.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

}  // namespace

bool ReadFully(int fd, void* into, std::size_t size, std::size_t* got) {
    char* at = static_cast<char*>(into);
    *got = 0;
    while (*got < size) {
        ssize_t n = ::read(fd, at + *got, std::min(size - *got, kMaxChunk));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // The end of the file is no failure: callers see it by *got being less than size.
        if (n == 0) break;
        *got += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteFully(int fd, const void* bytes, std::size_t size) {
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t n = ::write(fd, at, std::min(size, kMaxChunk));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            // A write that takes nothing sets no errno, and repeating it might never end.
            errno = ENOSPC;
            return false;
        }
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace glyfto
