/*
 * Carries typed attributes over to extended attribute calls, keeping the value and its type record
 * in step. A write stores the value first and then sets or removes the type record; a read returns
 * bytes whatever their type, which fs_stat_attr reports. Listing works on a snapshot: opening
 * collects the names, fs_read_attr_dir hands them out one by one, and fs_close_attr_dir frees
 * them.
 */
#include "storage/fs_attr.h"

#include <sys/xattr.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

struct attr_dir {
    std::vector<std::string> names;
    std::size_t next = 0;
    // Filled anew by each fs_read_attr_dir, so an entry returned earlier is overwritten by the
    // next call and gone once the directory is closed.
    attr_dirent current;
};

namespace {

constexpr const char kNamespace[] = "user.";
constexpr const char kTypeSuffix[] = ".be:type";

std::string xattrName(const char* name) { return std::string(kNamespace) + name; }

std::string typeName(const char* name) { return xattrName(name) + kTypeSuffix; }

type_code defaultType(const char* name) {
    return std::strcmp(name, "mime_type") == 0 ? B_MIME_STRING_TYPE : B_RAW_TYPE;
}

bool endsWith(const std::string& s, const char* tail) {
    std::size_t n = std::strlen(tail);
    // Strictly longer, because a name that is nothing but the suffix has no attribute name in
    // front of it.
    return s.size() > n && s.compare(s.size() - n, n, tail) == 0;
}

// Whole value of one extended attribute; false with errno set on failure.
bool readValue(int fd, const std::string& name, std::vector<char>* value) {
    for (;;) {
        ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) return false;
        value->resize(static_cast<std::size_t>(size));
        ssize_t got = ::fgetxattr(fd, name.c_str(), value->data(), value->size());
        if (got >= 0) {
            // The value may have shrunk since its size was asked, say from 10 bytes to 6, so the
            // vector is cut to what came.
            value->resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;  // grew in between: ask again
    }
}

attr_dir* fromList(ssize_t size, const std::vector<char>& list) {
    if (size < 0) return nullptr;
    std::vector<std::string> all;
    // The list is a run of names, each ended by a NUL: for "user.a" and "user.b" it has 14 bytes,
    // and at goes from 0 to 7 to 14.
    for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
        std::string name(list.data() + at);
        at += name.size() + 1;
        // sizeof counts the NUL, hence the - 1. Names outside "user." are passed over, the others
        // kept without the prefix.
        if (name.compare(0, sizeof kNamespace - 1, kNamespace) == 0) all.push_back(name.substr(sizeof kNamespace - 1));
    }
    auto* dir = new attr_dir;
    for (const std::string& name : all) {
        // A type record is listed only when its attribute is gone.
        if (endsWith(name, kTypeSuffix)) {
            std::string base = name.substr(0, name.size() - (sizeof kTypeSuffix - 1));
            bool hasBase = false;
            for (const std::string& other : all) hasBase = hasBase || other == base;
            if (hasBase) continue;
        }
        // Keeps the copy in fs_read_attr_dir within d_name: at most 255 characters and the NUL.
        if (name.size() < sizeof dir->current.d_name) dir->names.push_back(name);
    }
    return dir;
}

template <typename List>
attr_dir* openList(List list) {
    for (;;) {
        ssize_t size = list(nullptr, 0);
        if (size < 0) return nullptr;
        // The spare byte stays zero, so the last name ends inside the buffer whatever the list
        // holds.
        std::vector<char> names(static_cast<std::size_t>(size) + 1);
        ssize_t got = list(names.data(), static_cast<std::size_t>(size));
        // Only ERANGE, a list grown since its size was asked, goes round again. Other failures
        // reach fromList as a negative size and become null.
        if (got >= 0 || errno != ERANGE) return fromList(got, names);
    }
}

}  // namespace

attr_dir* fs_open_attr_dir(const char* path) {
    if (path == nullptr) return nullptr;
    return openList([path](char* buffer, std::size_t size) { return ::listxattr(path, buffer, size); });
}

attr_dir* fs_fopen_attr_dir(int fd) {
    return openList([fd](char* buffer, std::size_t size) { return ::flistxattr(fd, buffer, size); });
}

attr_dirent* fs_read_attr_dir(attr_dir* dir) {
    if (dir == nullptr || dir->next >= dir->names.size()) return nullptr;
    const std::string& name = dir->names[dir->next++];
    std::memcpy(dir->current.d_name, name.c_str(), name.size() + 1);
    return &dir->current;
}

int fs_close_attr_dir(attr_dir* dir) {
    delete dir;
    return 0;
}

int fs_stat_attr(int fd, const char* name, attr_info* info) {
    ssize_t size = ::fgetxattr(fd, xattrName(name).c_str(), nullptr, 0);
    if (size < 0) return -1;
    info->size = size;
    info->type = defaultType(name);
    unsigned char code[4];
    const ssize_t got = ::fgetxattr(fd, typeName(name).c_str(), code, sizeof code);
    // The code is stored high byte first, whatever the machine's byte order: 0x01020304 is the
    // bytes 01 02 03 04. A record of another length leaves the default type: a shorter one fails
    // this test, a longer one ends in ERANGE.
    if (got == static_cast<ssize_t>(sizeof code))
        info->type = (type_code{code[0]} << 24) | (type_code{code[1]} << 16) | (type_code{code[2]} << 8) | code[3];
    // A type record that is there but cannot be read does not make the default type.
    else if (got < 0 && errno != ENODATA && errno != ERANGE) return -1;
    return 0;
}

// The type asked for is not compared with the stored one. The whole value is fetched even for a
// part of it: 4 bytes asked at 8 of a 10-byte value give 2, and a pos at or past the end gives 0.
ssize_t fs_read_attr(int fd, const char* name, type_code, off_t pos, void* buffer, size_t count) {
    if (pos < 0) {
        errno = EINVAL;
        return -1;
    }
    std::vector<char> value;
    if (!readValue(fd, xattrName(name), &value)) return -1;
    if (static_cast<std::size_t>(pos) >= value.size()) return 0;
    std::size_t n = std::min(count, value.size() - static_cast<std::size_t>(pos));
    std::memcpy(buffer, value.data() + pos, n);
    return static_cast<ssize_t>(n);
}

ssize_t fs_write_attr(int fd, const char* name, type_code type, off_t pos, const void* buffer, size_t count) {
    if (pos < 0) {
        errno = EINVAL;
        return -1;
    }
    std::vector<char> value;
    if (pos > 0 && !readValue(fd, xattrName(name), &value) && errno != ENODATA) return -1;
    // The new value is the old bytes before pos followed by the buffer, and nothing after: 2 bytes
    // written at 3 over a 10-byte value leave 5. A pos past the old end fills the gap with zero
    // bytes, and an absent attribute counts as empty.
    value.resize(static_cast<std::size_t>(pos));
    value.insert(value.end(), static_cast<const char*>(buffer), static_cast<const char*>(buffer) + count);
    if (::fsetxattr(fd, xattrName(name).c_str(), value.data(), value.size(), 0) != 0) return -1;
    // A record left by an earlier write would give this value the wrong type. Often there is none,
    // so the result of the removal is not looked at.
    if (type == defaultType(name)) {
        ::fremovexattr(fd, typeName(name).c_str());
    } else {
        unsigned char code[4] = {static_cast<unsigned char>(type >> 24), static_cast<unsigned char>(type >> 16),
                                 static_cast<unsigned char>(type >> 8), static_cast<unsigned char>(type)};
        if (::fsetxattr(fd, typeName(name).c_str(), code, sizeof code, 0) != 0) return -1;
    }
    return static_cast<ssize_t>(count);
}

int fs_remove_attr(int fd, const char* name) {
    // Only the value decides the result; the type record exists just for types other than the
    // default.
    if (::fremovexattr(fd, xattrName(name).c_str()) != 0) return -1;
    ::fremovexattr(fd, typeName(name).c_str());
    return 0;
}
