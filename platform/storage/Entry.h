/*
 * Holds a path, the choice about links and a status, but no open file. What is on disk can change
 * between two calls, and so can the answers.
 */
#pragma once

#include <sys/stat.h>
#include <string>

#include "storage/Path.h"
#include "storage/StorageDefs.h"

// A file system entry named by path. Links are never followed unless asked for.
class BEntry {
public:
    BEntry() = default;
    // The result is dropped here; InitCheck gives it afterwards.
    explicit BEntry(const char* path, bool traverse = false) { SetTo(path, traverse); }
    explicit BEntry(const entry_ref* ref, bool traverse = false) { SetTo(ref, traverse); }

    status_t SetTo(const char* path, bool traverse = false);
    status_t SetTo(const entry_ref* ref, bool traverse = false);
    status_t InitCheck() const { return status_; }
    bool Exists() const;
    status_t GetPath(BPath* path) const;
    status_t GetName(char* buffer) const;  // B_FILE_NAME_LENGTH bytes
    status_t GetRef(entry_ref* ref) const;
    status_t GetStat(struct stat* st) const;
    status_t GetParent(BEntry* parent) const;
    bool IsFile() const;
    bool IsDirectory() const;

private:
    std::string path_;
    bool traverse_ = false;
    // Stays so until the first SetTo.
    status_t status_ = B_NO_INIT;
};
