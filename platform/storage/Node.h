/*
 * Owns one descriptor until SetTo, Unset or the destructor closes it; copying is deleted because
 * two owners would close the same one.
 */
#pragma once

#include <sys/stat.h>

#include "storage/StorageDefs.h"
#include "support/TypeConstants.h"

// An open file system node (file or folder) with its typed attributes.
class BNode {
public:
    BNode() = default;
    explicit BNode(const char* path) { SetTo(path); }
    BNode(const BNode&) = delete;
    BNode& operator=(const BNode&) = delete;
    virtual ~BNode();

    status_t SetTo(const char* path);
    // Without a descriptor, status_ says why: B_NO_INIT before the first SetTo and after Unset,
    // the negated errno after a failed open.
    status_t InitCheck() const { return fd_ >= 0 ? B_OK : status_; }
    void Unset();
    status_t GetStat(struct stat* st) const;
    int Descriptor() const { return fd_; }

    ssize_t ReadAttr(const char* name, type_code type, off_t offset, void* buffer, size_t length) const;
    ssize_t WriteAttr(const char* name, type_code type, off_t offset, const void* buffer, size_t length);
    status_t RemoveAttr(const char* name);

protected:
    status_t Adopt(int fd);

private:
    int fd_ = -1;
    status_t status_ = B_NO_INIT;
};
