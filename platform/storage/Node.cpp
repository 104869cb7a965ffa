/*
 * Reaches a file's bytes, stat data and typed attributes through an open descriptor, and answers
 * with a negated errno where the system calls give -1. The SetTo methods that open a path hand the
 * result to Adopt, which replaces the descriptor held before; the calls that need one return
 * B_NO_INIT while there is none. A file's type is just the attribute "mime_type", read and written
 * through the node's own attribute calls.
 */
#include "storage/File.h"
#include "storage/MimeType.h"
#include "storage/NodeInfo.h"
#include "storage/fs_attr.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

BNode::~BNode() { Unset(); }

void BNode::Unset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    status_ = B_NO_INIT;
}

// Takes ownership of fd and closes the descriptor held before. A negative fd leaves the node
// without a descriptor and with the error that InitCheck then reports.
status_t BNode::Adopt(int fd) {
    Unset();
    if (fd < 0) {
        status_ = -errno;
        return status_;
    }
    fd_ = fd;
    status_ = B_OK;
    return B_OK;
}

status_t BNode::SetTo(const char* path) {
    // A null path goes the way of a failed open: the comma expression sets errno and yields -1,
    // and Adopt still lets go of the old node.
    if (path == nullptr) return Adopt((errno = EINVAL, -1));
    // Non-blocking, so that a FIFO given by name cannot hang the caller.
    return Adopt(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}

status_t BNode::GetStat(struct stat* st) const {
    if (fd_ < 0) return B_NO_INIT;
    return ::fstat(fd_, st) == 0 ? B_OK : -errno;
}

ssize_t BNode::ReadAttr(const char* name, type_code type, off_t offset, void* buffer, size_t length) const {
    if (fd_ < 0) return B_NO_INIT;
    ssize_t n = fs_read_attr(fd_, name, type, offset, buffer, length);
    return n < 0 ? -errno : n;
}

ssize_t BNode::WriteAttr(const char* name, type_code type, off_t offset, const void* buffer, size_t length) {
    if (fd_ < 0) return B_NO_INIT;
    ssize_t n = fs_write_attr(fd_, name, type, offset, buffer, length);
    return n < 0 ? -errno : n;
}

status_t BNode::RemoveAttr(const char* name) {
    if (fd_ < 0) return B_NO_INIT;
    return fs_remove_attr(fd_, name) == 0 ? B_OK : -errno;
}

status_t BFile::SetTo(const char* path, uint32 openMode) {
    if (path == nullptr) return Adopt((errno = EINVAL, -1));
    int flags = static_cast<int>(openMode) | O_CLOEXEC | O_NOCTTY;
    // Whatever creates or changes a file never writes through a link at its name.
    if ((openMode & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0) flags |= O_NOFOLLOW;
    // The mode matters only when the file is created, and the umask takes its bits away: 022
    // leaves 0644.
    return Adopt(::open(path, flags, 0666));
}

status_t BFile::GetSize(off_t* size) const {
    struct stat st;
    status_t status = GetStat(&st);
    if (status != B_OK) return status;
    *size = st.st_size;
    return B_OK;
}

ssize_t BFile::Read(void* buffer, size_t size) {
    if (Descriptor() < 0) return B_NO_INIT;
    ssize_t n = ::read(Descriptor(), buffer, size);
    return n < 0 ? -errno : n;
}

ssize_t BFile::Write(const void* buffer, size_t size) {
    if (Descriptor() < 0) return B_NO_INIT;
    ssize_t n = ::write(Descriptor(), buffer, size);
    return n < 0 ? -errno : n;
}

status_t BNodeInfo::SetTo(BNode* node) {
    // The node is borrowed and must outlive this object. It is checked only here; if it loses its
    // descriptor later, its attribute calls return B_NO_INIT.
    node_ = (node != nullptr && node->InitCheck() == B_OK) ? node : nullptr;
    return InitCheck();
}

status_t BNodeInfo::GetType(char* type) const {
    if (node_ == nullptr || type == nullptr) return B_NO_INIT;
    // The attribute is stored without a NUL, so one byte of the caller's buffer is held back for
    // it: at most 239 bytes are read, and a longer value is cut there.
    ssize_t n = node_->ReadAttr("mime_type", B_MIME_STRING_TYPE, 0, type, B_MIME_TYPE_LENGTH - 1);
    // An empty attribute counts as no type; an absent one gives the negated errno of the read.
    if (n <= 0) return n < 0 ? static_cast<status_t>(n) : B_ENTRY_NOT_FOUND;
    type[n] = '\0';
    return B_OK;
}

status_t BNodeInfo::SetType(const char* type) {
    if (node_ == nullptr) return B_NO_INIT;
    if (type == nullptr) return node_->RemoveAttr("mime_type");
    ssize_t n = node_->WriteAttr("mime_type", B_MIME_STRING_TYPE, 0, type, std::strlen(type));
    return n < 0 ? static_cast<status_t>(n) : B_OK;
}

bool BMimeType::IsValid(const char* type) {
    if (type == nullptr) return false;
    std::size_t length = std::strlen(type);
    if (length == 0 || length >= static_cast<std::size_t>(B_MIME_TYPE_LENGTH)) return false;
    int slashes = 0;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(type[i]);
        if (c == '/') {
            // A slash needs text on both sides: "text" and "text/plain" pass, "/plain", "text/"
            // and "a/b/c" do not.
            if (++slashes > 1 || i == 0 || i + 1 == length) return false;
            continue;
        }
        // As c is unsigned, bytes from 0x80 up fail the second test. The first keeps NUL from
        // strchr, which would find its own terminator.
        if (c <= ' ' || c >= 0x7F || std::strchr("()<>@,;:\\\"[]?=", c) != nullptr) return false;
    }
    return true;
}
