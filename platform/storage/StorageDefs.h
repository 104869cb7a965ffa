// Limits, open modes and the file reference of the storage layer.
#pragma once

#include <fcntl.h>
#include <string>

#include "support/SupportDefs.h"

constexpr int B_PATH_NAME_LENGTH = 4096;
constexpr int B_FILE_NAME_LENGTH = 256;
constexpr int B_ATTR_NAME_LENGTH = 256;
constexpr int B_MIME_TYPE_LENGTH = 240;

enum : uint32 {
    B_READ_ONLY = O_RDONLY,
    B_WRITE_ONLY = O_WRONLY,
    B_READ_WRITE = O_RDWR,
    B_CREATE_FILE = O_CREAT,
    B_ERASE_FILE = O_TRUNC,
    B_FAIL_IF_EXISTS = O_EXCL,
};

// A reference to a file system entry. On Linux it carries the entry's path.
struct entry_ref {
    entry_ref() = default;
    explicit entry_ref(std::string path) : path(std::move(path)) {}
    bool operator==(const entry_ref&) const = default;

    std::string path;
};
