/*
 * Edits a path as plain text without asking the file system, so links and ".." stay as given.
 * SetTo drops trailing slashes and marks the path as set; Append, GetParent and Leaf refuse to
 * work before that.
 */
#include "storage/Path.h"

#include <cstring>

status_t BPath::SetTo(const char* path, const char* leaf) {
    initialized_ = false;
    path_.clear();
    if (path == nullptr || *path == '\0') return B_BAD_VALUE;
    path_ = path;
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
    initialized_ = true;
    if (leaf != nullptr) return Append(leaf);
    return B_OK;
}

status_t BPath::Append(const char* leaf) {
    if (!initialized_ || leaf == nullptr) return B_BAD_VALUE;
    while (*leaf == '/') ++leaf;
    if (*leaf == '\0') return B_OK;
    if (path_.back() != '/') path_ += '/';
    path_ += leaf;
    return B_OK;
}

status_t BPath::GetParent(BPath* parent) const {
    if (!initialized_ || parent == nullptr) return B_BAD_VALUE;
    std::size_t slash = path_.find_last_of('/');
    if (path_ == "/" || slash == std::string::npos) return B_ENTRY_NOT_FOUND;
    // "/a" gives "/" and "/a/b" gives "/a". The substring is a copy, so parent may be this very
    // object.
    return parent->SetTo(slash == 0 ? "/" : path_.substr(0, slash).c_str());
}

const char* BPath::Leaf() const {
    if (!initialized_) return nullptr;
    std::size_t slash = path_.find_last_of('/');
    return slash == std::string::npos ? path_.c_str() : path_.c_str() + slash + 1;
}
