/*
 * Keeps the options, window corner and colour in seven 32-bit little-endian fields. The reader
 * picks a field by index and the writer by byte offset, index times 4, so the two lists must stay
 * in the same order. Reading fills the caller's records in place; writing builds the whole image
 * in memory and puts it on disk through a second file and a rename.
 */
#include "core/settings.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>

#include "storage/FindDirectory.h"
#include "storage/ReadWrite.h"

namespace glyfto {

namespace {

// A new field belongs at the end: a shorter file then still loads, and the new field keeps its
// default.
constexpr std::size_t kFieldCount = 7;
constexpr std::size_t kFileSize = kFieldCount * 4;

// Shifting makes the byte order independent of the processor: 460, hex 1CC, is stored as CC 01 00
// 00.
void putField(unsigned char* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t getField(const unsigned char* at) {
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// Copies the bit pattern, not the number: 30.0 becomes hex 41F00000, which floatOf turns back
// exactly.
uint32_t bitsOf(float f) {
    uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    return v;
}

float floatOf(uint32_t v) {
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

}  // namespace

bool Getsettings(const char* name, Options& options, WindowSettings& window) {
    BPath path;
    if (find_directory(B_USER_SETTINGS_DIRECTORY, &path, false) != B_OK) return false;
    path.Append(name);
    // O_NONBLOCK keeps the open from waiting for a writer should the name belong to a FIFO.
    int fd = ::open(path.Path(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;

    unsigned char bytes[kFileSize];
    std::size_t have = 0;
    ReadFully(fd, bytes, kFileSize, &have);  // a short or failed read keeps the fields it has
    ::close(fd);

    // Applies a field only when all four of its bytes arrived: with 10 bytes read, fields 0 and 1
    // are set and field 2 keeps its value.
    auto field = [&](std::size_t index, auto apply) {
        if (have >= (index + 1) * 4) apply(getField(bytes + index * 4));
    };
    field(0, [&](uint32_t v) { window.WIN_X = floatOf(v); });
    field(1, [&](uint32_t v) { window.WIN_Y = floatOf(v); });
    field(2, [&](uint32_t v) { options.r_modus = static_cast<int32_t>(v); });
    field(3, [&](uint32_t v) { options.pop_ind = static_cast<int32_t>(v); });
    field(4, [&](uint32_t v) { options.anz_tab = static_cast<int32_t>(v); });
    field(5, [&](uint32_t v) { options.nyl_mod = static_cast<int32_t>(v); });
    field(6, [&](uint32_t v) {
        window.backcolor = {static_cast<uint8>(v), static_cast<uint8>(v >> 8), static_cast<uint8>(v >> 16),
                            static_cast<uint8>(v >> 24)};
    });
    // With the defaults the edges become 30 + 460 = 490 and 50 + 98 = 148. A second call on the
    // same record would add the corner again.
    window.WIN_W += window.WIN_X;
    window.WIN_H += window.WIN_Y;
    return true;
}

void Setsettings(const char* name, const Options& options, const WindowSettings& window, const Diagnostics& diag) {
    BPath path;
    if (find_directory(B_USER_SETTINGS_DIRECTORY, &path, true) != B_OK) {
        diag.print("can't set(fn)!\n");
        return;
    }
    path.Append(name);
    // The new values go to a file of their own, which takes the settings' name only once it
    // is complete: a full disk or a blocked name leaves the old settings as they were.
    const std::string target = path.Path();
    const std::string fresh = target + ".new";
    // Whatever holds that name (a leftover, a link) is taken away, never written through.
    ::unlink(fresh.c_str());
    // O_EXCL makes the open fail if the name has come back since the unlink.
    int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        diag.print("can't write the settings '%s': %s\n", target.c_str(), std::strerror(errno));
        return;
    }

    unsigned char bytes[kFileSize];
    const rgb_color& c = window.backcolor;
    putField(bytes + 0, bitsOf(window.WIN_X));
    putField(bytes + 4, bitsOf(window.WIN_Y));
    putField(bytes + 8, static_cast<uint32_t>(options.r_modus));
    putField(bytes + 12, static_cast<uint32_t>(options.pop_ind));
    putField(bytes + 16, static_cast<uint32_t>(options.anz_tab));
    putField(bytes + 20, static_cast<uint32_t>(options.nyl_mod));
    putField(bytes + 24, uint32_t{c.red} | uint32_t{c.green} << 8 | uint32_t{c.blue} << 16 | uint32_t{c.alpha} << 24);
    bool written = WriteFully(fd, bytes, kFileSize);
    // errno is saved at once, since the close and the unlink below may overwrite it.
    int error = written ? 0 : errno;
    // A close can report a write error that came late; it counts only when no earlier error is
    // held.
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(fresh.c_str(), target.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(fresh.c_str());
        diag.print("can't write the settings '%s': %s\n", target.c_str(), std::strerror(error));
    }
}

}  // namespace glyfto
