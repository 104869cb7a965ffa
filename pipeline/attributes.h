// Attribute copy from a source file to its converted copy, and file typing.
#pragma once

#include <string>

#include "core/diagnostics.h"

namespace glyfto {

// Copies every attribute of the file at from onto the file at to, replacing
// those of the same name. With echo, each value is also written to echo as
// text (up to its first NUL byte). Nothing is reported: a file system without
// attributes simply has nothing to copy.
void dup_attr(const char* from, const char* to, const Diagnostics* echo = nullptr);

// The first attribute that could not be written, for callers that must know.
struct AttributeFailure {
    int error = 0;  // errno; 0 when every write succeeded
    std::string name;
};

// As dup_attr, on open files. With only_missing, attributes that to already
// has are left as they are.
AttributeFailure CopyAttributes(int from_fd, int to_fd, const Diagnostics* echo, bool only_missing = false);

// Sets the file type of the file at path, unless it has that type already.
void mim_setA(const char* path, const char* type, const Diagnostics& diag);
// The errno of a failed write of the type, 0 when it is set.
int SetFileType(int fd, const char* type, const Diagnostics& diag);

}  // namespace glyfto
