/*
 * Copies attributes between two open files and sets a file's MIME type attribute. The copy walks
 * the source's attribute list, reading each value whole into memory before writing it. Both jobs
 * report errno values to the caller, who decides which failures matter.
 */
#include "pipeline/place/attributes.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "storage/MimeType.h"
#include "storage/fs_attr.h"

namespace glyfto {

AttributeFailure dup_attr(int from_fd, int to_fd, const Diagnostics* echo, bool only_missing) {
    AttributeFailure failure;
    // Takes errno at once, before closing the folder can change it, and replaces a write failure
    // noted earlier.
    auto unreadable = [&failure](const char* name) {
        failure = {errno, name, true};
        return failure;
    };
    attr_dir* dir = fs_fopen_attr_dir(from_fd);
    // A file system without attributes has none to lose.
    if (dir == nullptr) return errno == ENOTSUP ? failure : unreadable("");
    std::unique_ptr<attr_dir, int (*)(attr_dir*)> closing(dir, fs_close_attr_dir);
    while (attr_dirent* entry = fs_read_attr_dir(dir)) {
        attr_info info;
        if (fs_stat_attr(from_fd, entry->d_name, &info) != 0) {
            if (errno == ENODATA) continue;  // removed since it was listed
            return unreadable(entry->d_name);
        }
        attr_info present;
        // ENODATA from the target means the name is free; any other error ends the copy as a
        // reading failure.
        if (only_missing) {
            if (fs_stat_attr(to_fd, entry->d_name, &present) == 0) continue;
            if (errno != ENODATA) return unreadable(entry->d_name);
        }
        std::size_t size = static_cast<std::size_t>(info.size);
        std::unique_ptr<char[]> value(new (std::nothrow) char[size + 1]);
        if (value == nullptr) {
            errno = ENOMEM;
            return unreadable(entry->d_name);
        }
        ssize_t got = fs_read_attr(from_fd, entry->d_name, info.type, 0, value.get(), size);
        if (got < 0) {
            if (errno == ENODATA) continue;
            return unreadable(entry->d_name);
        }
        if (echo != nullptr) echo->write(value.get(), strnlen(value.get(), static_cast<std::size_t>(got)));
        // Writes got bytes, not size, as the value may have shrunk since the stat. A failed write
        // doesn't stop the loop; only the first is kept.
        if (fs_write_attr(to_fd, entry->d_name, info.type, 0, value.get(), static_cast<std::size_t>(got)) < 0 &&
            failure.error == 0)
            failure = {errno, entry->d_name, false};
    }
    return failure;
}

namespace {

int setTypeOf(int fd, const char* type) {
    char wanted[B_MIME_TYPE_LENGTH];
    std::strncpy(wanted, type, sizeof wanted - 1);
    wanted[sizeof wanted - 1] = '\0';
    char current[B_MIME_TYPE_LENGTH];
    ssize_t n = fs_read_attr(fd, "mime_type", B_MIME_STRING_TYPE, 0, current, sizeof current - 1);
    if (n >= 0) current[n] = '\0';
    // The stored value may lack a NUL, so one was added: 10 bytes of "text/plain" end at
    // current[10] and match, which saves the write.
    if (n > 0 && std::strcmp(current, wanted) == 0) return 0;
    return fs_write_attr(fd, "mime_type", B_MIME_STRING_TYPE, 0, wanted, std::strlen(wanted)) < 0 ? errno : 0;
}

}  // namespace

int mim_setA(int fd, const char* type, const Diagnostics& diag) {
    if (!BMimeType::IsValid(type)) diag.print("[Mimetyp ist nicht moeglich]");
    // The validity check above only prints; the result comes from here.
    return setTypeOf(fd, type);
}

}  // namespace glyfto
