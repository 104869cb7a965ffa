#pragma once

#include "storage/Node.h"

class BFile : public BNode {
public:
    BFile() = default;
    BFile(const char* path, uint32 openMode) { SetTo(path, openMode); }

    // Opens without following a link at the path.
    status_t SetTo(const char* path, uint32 openMode);
    status_t GetSize(off_t* size) const;
    ssize_t Read(void* buffer, size_t size);
    ssize_t Write(const void* buffer, size_t size);
};
