// Attribute copy from a source file to its converted copy, and file typing.
#pragma once

#include <string>

#include "core/diagnostics.h"

namespace glyfto {

// What stopped the copy: the first attribute that could not be read (the
// copy ends there), or else the first that could not be written.
struct AttributeFailure {
    int error = 0;         // errno; 0 when every attribute was copied
    std::string name;      // empty when the list of attributes could not be read
    bool reading = false;  // the source's side failed
};

// Copies every attribute of the open file from_fd onto to_fd, replacing
// those of the same name; with only_missing, attributes that to_fd already
// has are left as they are. With echo, each value is also written to echo as
// text (up to its first NUL byte). A file system without attributes (ENOTSUP
// on from_fd) simply has nothing to copy; an attribute removed while it is
// copied is passed over.
AttributeFailure dup_attr(int from_fd, int to_fd, const Diagnostics* echo, bool only_missing = false);

// Sets the file type of the open file, unless it has that type already.
// The errno of a failed write of the type, 0 when it is set.
int mim_setA(int fd, const char* type, const Diagnostics& diag);

}  // namespace glyfto
