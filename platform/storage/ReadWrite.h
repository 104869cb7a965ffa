// Whole reads and writes on a file descriptor: a read or write the kernel
// ends early, or that a signal interrupts, goes on where it stopped.
#pragma once

#include <cstddef>

namespace glyfto {

// Reads until size bytes are in or the end of the file comes. *got is the
// number of bytes read, also when a read fails; false then, with errno set.
bool ReadFully(int fd, void* into, std::size_t size, std::size_t* got);

// Writes all size bytes. False with errno set when a write fails; a write
// that takes no byte counts as a full device (ENOSPC).
bool WriteFully(int fd, const void* bytes, std::size_t size);

}  // namespace glyfto
