#include "pipeline/sniff/text_file.h"

#include <fcntl.h>
#include <magic.h>
#include <unistd.h>
#include <cerrno>
#include <string_view>
#include <vector>

namespace glyfto {

namespace {

// libmagic's handles for one thread: a handle must not serve two threads at
// once, and loading its database costs more than a look at one file. The
// charset that libmagic reports comes from its look at the bytes alone,
// before any of its tests of formats, so a handle with those tests off tells
// it at a fraction of the cost; only where it is "binary" are the formats
// looked at, by a handle loaded then.
class MagicHandle {
public:
    MagicHandle() : charsets_(magic_open(MAGIC_MIME_ENCODING | MAGIC_ERROR | kNoFormatTests)) {
        if (charsets_ != nullptr && magic_load(charsets_, nullptr) != 0) {
            magic_close(charsets_);
            charsets_ = nullptr;
        }
    }
    MagicHandle(const MagicHandle&) = delete;
    MagicHandle& operator=(const MagicHandle&) = delete;
    ~MagicHandle() {
        if (charsets_ != nullptr) magic_close(charsets_);
        if (formats_ != nullptr) magic_close(formats_);
    }

    // The charset name alone ("us-ascii", "binary"), or empty when libmagic cannot tell.
    std::string charset(const char* bytes, std::size_t count) { return lookWith(charsets_, bytes, count); }

    // "type/subtype; charset=name", or empty when libmagic cannot tell.
    std::string mime(const char* bytes, std::size_t count) {
        if (formats_ == nullptr) {
            formats_ = magic_open(MAGIC_MIME | MAGIC_ERROR);
            if (formats_ != nullptr && magic_load(formats_, nullptr) != 0) {
                magic_close(formats_);
                formats_ = nullptr;
            }
        }
        return lookWith(formats_, bytes, count);
    }

private:
    static constexpr int kNoFormatTests = MAGIC_NO_CHECK_SOFT | MAGIC_NO_CHECK_TOKENS | MAGIC_NO_CHECK_JSON |
                                          MAGIC_NO_CHECK_CSV | MAGIC_NO_CHECK_CDF | MAGIC_NO_CHECK_APPTYPE |
                                          MAGIC_NO_CHECK_ELF | MAGIC_NO_CHECK_TAR | MAGIC_NO_CHECK_COMPRESS |
                                          MAGIC_NO_CHECK_TEXT;

    static std::string lookWith(magic_t cookie, const char* bytes, std::size_t count) {
        if (cookie == nullptr) return {};
        const char* found = magic_buffer(cookie, bytes, count);
        return found != nullptr ? found : "";
    }

    magic_t charsets_;
    magic_t formats_ = nullptr;
};

// Control codes that turn up in text: BEL, BS, TAB, LF, VT, FF, CR, ESC, and
// 14 and 15, the pilcrow and the section sign of the PC set.
bool IsTextControl(unsigned char byte) {
    switch (byte) {
        case 0x07:
        case 0x08:
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x14:
        case 0x15:
        case 0x1B: return true;
        default: return false;
    }
}

constexpr std::size_t kFewStrayBytes = 3;

// Control bytes that text does not hold, a run of ^Z at the end (the end mark
// of CP/M and DOS editors) left aside.
std::size_t StrayControls(const unsigned char* bytes, std::size_t count) {
    while (count > 0 && bytes[count - 1] == 0x1A) --count;
    std::size_t stray = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] < 0x20 && !IsTextControl(bytes[i])) ++stray;
    }
    return stray;
}

// libmagic's verdict on text is strict: a single NUL, a ^Z or a PC set's box
// corner in the control range makes "data" of a letter. Its names of formats
// are what it is good at, and so a format it names that is not text decides.
bool NamesBinaryFormat(std::string_view type) {
    return !type.empty() && !type.starts_with("text/") && type != "application/octet-stream" &&
           type != "application/x-empty";
}

}  // namespace

TextVerdict ClassifyContent(const char* bytes, std::size_t count) {
    if (count == 0) return {true, "empty"};
    thread_local MagicHandle magic;
    if (const std::string charset = magic.charset(bytes, count); !charset.empty() && charset != "binary")
        return {true, "text; charset=" + charset};
    std::string mime = magic.mime(bytes, count);
    std::string_view type = mime;
    std::string_view charset;
    if (auto semicolon = type.find(';'); semicolon != std::string_view::npos) {
        charset = type.substr(semicolon + 1);
        type = type.substr(0, semicolon);
        if (auto equals = charset.find('='); equals != std::string_view::npos) {
            charset = charset.substr(equals + 1);
        }
    }
    if (!charset.empty() && charset != "binary") return {true, mime};
    if (NamesBinaryFormat(type)) return {false, std::string(type)};

    std::size_t stray = StrayControls(reinterpret_cast<const unsigned char*>(bytes), count);
    // Text holds such bytes seldom (a few NULs, a stray control code), also
    // when it is short; random or packed data about one in ten, tables and
    // programs more.
    std::string counted = std::to_string(stray) + " control bytes in " + std::to_string(count);
    if (stray <= kFewStrayBytes || stray * 20 <= count) return {true, "text with " + counted};
    return {false, "binary data, " + counted};
}

TextVerdict ClassifyFile(int fd) {
    std::vector<char> bytes(kSniffBytes);
    std::size_t have = 0;
    while (have < bytes.size()) {
        ssize_t got = pread(fd, bytes.data() + have, bytes.size() - have, static_cast<off_t>(have));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {true, "not read"};
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    return ClassifyContent(bytes.data(), have);
}

TextVerdict ClassifyPath(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {true, "not opened"};
    TextVerdict verdict = ClassifyFile(fd);
    close(fd);
    return verdict;
}

std::string NotTextNote(const std::string& file) { return "not a text file: " + file; }

}  // namespace glyfto
