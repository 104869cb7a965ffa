// Typed attributes over Linux extended attributes in the user namespace.
// An attribute NAME lives in "user.NAME" with its bytes as they are; a type
// code other than the name's default type is kept beside it in
// "user.NAME.be:type". Attributes set by other tools read as B_RAW_TYPE
// ("mime_type" as B_MIME_STRING_TYPE).
#pragma once

#include <sys/types.h>

#include "storage/StorageDefs.h"
#include "support/TypeConstants.h"

struct attr_info {
    type_code type;
    off_t size;
};

struct attr_dirent {
    char d_name[B_ATTR_NAME_LENGTH];
};

struct attr_dir;

// Null when the file has no attribute directory (a file system without
// user attributes, a missing file).
attr_dir* fs_open_attr_dir(const char* path);
attr_dir* fs_fopen_attr_dir(int fd);
attr_dirent* fs_read_attr_dir(attr_dir* dir);
int fs_close_attr_dir(attr_dir* dir);

int fs_stat_attr(int fd, const char* name, attr_info* info);
ssize_t fs_read_attr(int fd, const char* name, type_code type, off_t pos, void* buffer, size_t count);
ssize_t fs_write_attr(int fd, const char* name, type_code type, off_t pos, const void* buffer, size_t count);
int fs_remove_attr(int fd, const char* name);
