/*
 * Holds a path as text; the constructors drop SetTo's status, so ask InitCheck. Pointers from Path
 * and Leaf are null before a successful SetTo and last only until the path changes.
 */
#pragma once

#include <string>

#include "storage/StorageDefs.h"

class BPath {
public:
    BPath() = default;
    explicit BPath(const char* path) { SetTo(path); }
    BPath(const char* dir, const char* leaf) { SetTo(dir, leaf); }

    status_t SetTo(const char* path, const char* leaf = nullptr);
    status_t InitCheck() const { return initialized_ ? B_OK : B_NO_INIT; }
    status_t Append(const char* leaf);
    status_t GetParent(BPath* parent) const;
    const char* Path() const { return initialized_ ? path_.c_str() : nullptr; }
    const char* Leaf() const;

private:
    std::string path_;
    bool initialized_ = false;
};
