/*
 * Sends converted bytes to a file descriptor.
 */
#include "pipeline/convert/sink.h"

#include <cerrno>

#include "storage/ReadWrite.h"

namespace glyfto {

bool DescriptorSink::put(const char* bytes, std::size_t count) {
    if (WriteFully(fd_, bytes, count)) return true;
    // Copied before a later call can change errno.
    error_ = errno;
    return false;
}

}  // namespace glyfto
