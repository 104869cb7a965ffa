/*
 * Computes a digest of converted content and keeps it as text in an extended attribute on the
 * file. Bytes fed to a digest pass through a 32-byte block at a time into four running lanes, and
 * the text form folds in the lanes, the length and any unfinished block. Writing and reading the
 * attribute work on an open descriptor, so a caller can compare the stored text with a fresh
 * digest of the same file.
 */
#include "pipeline/place/record.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace glyfto {

namespace {

// Stored records depend on these constants: with another value, unchanged content would no longer
// match the record it already carries.
constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87u;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Fu;

uint64_t rotl(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

uint64_t round(uint64_t lane, uint64_t word) { return rotl(lane + word * kPrime2, 31) * kPrime1; }

// Little-endian, so that a record reads the same on every machine.
uint64_t word(const unsigned char* bytes) {
    uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
    return value;
}

}  // namespace

void ContentDigest::block(const unsigned char* bytes) {
    for (int lane = 0; lane < 4; ++lane) lanes_[lane] = round(lanes_[lane], word(bytes + 8 * lane));
}

// The split into blocks depends on the position in the stream, not on the calls. Feeding 20 bytes
// and then 50 leaves 20 pending, takes 12 to complete a block, hashes 32 directly and keeps 6,
// just as one call with 70 bytes does.
void ContentDigest::feed(const char* bytes, std::size_t count) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    length_ += static_cast<int64_t>(count);
    if (pendingCount_ > 0) {
        const std::size_t room = std::min(sizeof pending_ - pendingCount_, count);
        std::memcpy(pending_ + pendingCount_, in, room);
        pendingCount_ += room;
        in += room;
        count -= room;
        // The input ran out before the block was full; going on would copy over the start of
        // pending_ and lose what is held there.
        if (pendingCount_ < sizeof pending_) return;
        block(pending_);
        pendingCount_ = 0;
    }
    for (; count >= sizeof pending_; in += sizeof pending_, count -= sizeof pending_) block(in);
    std::memcpy(pending_, in, count);
    pendingCount_ = count;
}

// Works on a copy of the state, so more bytes may be fed afterwards. Starting from the length also
// sets apart streams that differ only in how much was fed.
std::string ContentDigest::text() const {
    uint64_t value = static_cast<uint64_t>(length_);
    for (uint64_t lane : lanes_) value = round(value, lane);
    // Only the first pendingCount_ bytes count; the rest of pending_ may still hold bytes of an
    // earlier block.
    for (std::size_t i = 0; i < pendingCount_; ++i) value = rotl(value ^ (pending_[i] * kPrime1), 11) * kPrime2;
    value ^= value >> 33;
    value *= kPrime2;
    value ^= value >> 29;
    char text[48];
    std::snprintf(text, sizeof text, "%016llx %lld", static_cast<unsigned long long>(value),
                  static_cast<long long>(length_));
    return text;
}

bool DigestOfFile(int fd, ContentDigest& digest) {
    std::vector<char> piece(std::size_t{1} << 20);
    for (off_t at = 0;;) {
        // Reading at an explicit offset leaves the descriptor's own position alone, and starts at
        // byte 0 wherever that position is.
        const ssize_t got = ::pread(fd, piece.data(), piece.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        digest.feed(piece.data(), static_cast<std::size_t>(got));
        at += got;
    }
}

int WriteRecord(int fd, const ContentDigest& digest) {
    const std::string text = digest.text();
    // Stored without a closing NUL, so that the bytes read back compare equal to text(). Flags of
    // 0 create the attribute or replace an older one.
    if (::fsetxattr(fd, kWrittenAttribute, text.data(), text.size(), 0) != 0)
        return errno == EOPNOTSUPP ? ENOTSUP : errno;
    return 0;
}

Record ReadRecord(int fd, std::string& text) {
    // Room to spare: a record has 16 digits, a space and at most 19 digits of length, 36
    // characters in all.
    char value[64];
    const ssize_t got = ::fgetxattr(fd, kWrittenAttribute, value, sizeof value);
    if (got >= 0) {
        text.assign(value, static_cast<std::size_t>(got));
        return Record::kPresent;
    }
    // A value longer than any record is someone else's, and matches no content.
    if (errno == ERANGE) {
        text.clear();
        return Record::kPresent;
    }
    return errno == ENOTSUP || errno == EOPNOTSUPP ? Record::kUnsupported : Record::kAbsent;
}

bool WrittenByConversion(const char* path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOFOLLOW makes a
    // symbolic link fail, which counts as not written by a conversion.
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    std::string text;
    const Record record = ReadRecord(fd, text);
    ::close(fd);
    return record != Record::kAbsent;
}

}  // namespace glyfto
