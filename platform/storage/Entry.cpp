/*
 * Answers questions about a path by asking the file system at each call. SetTo only stores the
 * path and the choice about links, so a good status says that a path was given, not that something
 * is there. Exists, GetStat and the type tests go through statOf, which applies that choice.
 */
#include "storage/Entry.h"

#include <cerrno>
#include <cstring>

namespace {

status_t statOf(const std::string& path, bool traverse, struct stat* st) {
    int rc = traverse ? ::stat(path.c_str(), st) : ::lstat(path.c_str(), st);
    return rc == 0 ? B_OK : -errno;
}

}  // namespace

status_t BEntry::SetTo(const char* path, bool traverse) {
    path_.clear();
    status_ = B_BAD_VALUE;
    if (path == nullptr || *path == '\0') return status_;
    path_ = path;
    traverse_ = traverse;
    status_ = B_OK;
    return status_;
}

status_t BEntry::SetTo(const entry_ref* ref, bool traverse) {
    return SetTo(ref != nullptr ? ref->path.c_str() : nullptr, traverse);
}

bool BEntry::Exists() const {
    // A link whose target is gone exists when links are not followed, and does not when they are.
    struct stat st;
    return status_ == B_OK && statOf(path_, traverse_, &st) == B_OK;
}

status_t BEntry::GetPath(BPath* path) const {
    if (status_ != B_OK || path == nullptr) return B_NO_INIT;
    return path->SetTo(path_.c_str());
}

status_t BEntry::GetName(char* buffer) const {
    if (status_ != B_OK || buffer == nullptr) return B_NO_INIT;
    BPath path(path_.c_str());
    std::strncpy(buffer, path.Leaf(), B_FILE_NAME_LENGTH - 1);
    // strncpy adds no terminator when the name fills the space.
    buffer[B_FILE_NAME_LENGTH - 1] = '\0';
    return B_OK;
}

status_t BEntry::GetRef(entry_ref* ref) const {
    if (status_ != B_OK || ref == nullptr) return B_NO_INIT;
    ref->path = path_;
    return B_OK;
}

status_t BEntry::GetStat(struct stat* st) const {
    if (status_ != B_OK) return status_;
    return statOf(path_, traverse_, st);
}

status_t BEntry::GetParent(BEntry* parent) const {
    BPath path(path_.c_str()), up;
    if (status_ != B_OK || parent == nullptr || path.GetParent(&up) != B_OK) return B_ENTRY_NOT_FOUND;
    // The parent is set without following links, whatever this entry does. It is left untouched
    // when the lookup above fails.
    return parent->SetTo(up.Path());
}

bool BEntry::IsFile() const {
    struct stat st;
    // st is read only after a successful call. A link that is not followed is neither file nor
    // directory.
    return GetStat(&st) == B_OK && S_ISREG(st.st_mode);
}

bool BEntry::IsDirectory() const {
    struct stat st;
    return GetStat(&st) == B_OK && S_ISDIR(st.st_mode);
}
