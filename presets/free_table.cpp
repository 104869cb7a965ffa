// The free user table: one line per input byte, "xHH=xHH" for a byte or
// "xHH='text'" for a text, read anew for every conversion.
#include "presets/free_table.h"

#include <sys/stat.h>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "presets/utf8_text.h"
#include "storage/Entry.h"
#include "storage/File.h"
#include "storage/FindDirectory.h"

namespace glyfto {

namespace {

constexpr std::size_t kLineRoom = 255;
constexpr std::size_t kTextLimit = mt::kTextRoom - 1;
// Shorter lines cannot hold both an input byte and a replacement.
constexpr std::size_t kShortestLine = 7;

struct Line {
    char text[kLineRoom + 1];
    std::size_t length;
    bool cut;
};

bool printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// Collects the line that starts at pos, leaving out comments, and returns the
// position after the line feed or tab that ended it.
std::size_t collectLine(const char* bytes, std::size_t count, std::size_t pos, Line& line) {
    line.length = 0;
    line.cut = false;
    bool comment = false;
    for (; pos < count; ++pos) {
        unsigned char c = static_cast<unsigned char>(bytes[pos]);
        if (c == '\n' || c == '\t') {
            ++pos;
            break;
        }
        // A comment runs over printable ASCII only; the first other byte ends it and stays.
        if (comment && printable(c)) continue;
        comment = c == '#';
        if (comment) continue;
        if (line.length < kLineRoom) {
            line.text[line.length++] = static_cast<char>(c);
        } else {
            line.cut = true;
        }
    }
    line.text[line.length] = '\0';
    return pos;
}

int byteAt(const Line& line, std::size_t pos) { return h2u(line.text[pos]) * 16 + h2u(line.text[pos + 1]); }

void applyLine(mt* table, const Line& line, const Diagnostics& diag) {
    diag.print("%s ", line.text);
    int in = byteAt(line, 1);
    diag.print("[%d|x%2X]", in, static_cast<unsigned>(in));
    if (line.text[4] != '\'') {
        int out = byteAt(line, 5);
        diag.print("[to=%d]\n", out);
        table[in].ud(out);
        return;
    }
    // The text runs from position 5 to the second-last character; the last
    // is the closing apostrophe. An entry cannot hold a NUL, so one ends it.
    const char* text = line.text + 5;
    std::size_t length = strnlen(text, line.length - 6);
    bool cut = length > kTextLimit;
    if (cut) length = kTextLimit;
    char room[mt::kTextRoom];
    std::memcpy(room, text, length);
    room[length] = '\0';
    diag.print("[to='");
    for (std::size_t i = 0; i < length; ++i) diag.print("%d-", static_cast<unsigned char>(room[i]));
    diag.print("']\n");
    if (cut) diag.print("[Text zu lang, gekuerzt / text too long, cut to %zu bytes]\n", kTextLimit);
    table[in].setStr(room);
}

// Reads the whole file; false when it delivered fewer bytes than asked for.
bool readAll(BFile& file, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = file.Read(buffer + done, size - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The size of a readable regular file; 0 for anything that cannot be read as one.
off_t openTable(BFile& file, const char* path) {
    BEntry entry(path, true);
    off_t size = 0;
    struct stat st;
    if (!entry.IsFile() || file.SetTo(path, B_READ_ONLY) != B_OK) return 0;
    if (file.GetStat(&st) != B_OK || !S_ISREG(st.st_mode) || file.GetSize(&size) != B_OK) return 0;
    return size;
}

}  // namespace

int h2u(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

void ReadFreeTable(mt* table, const char* bytes, std::size_t count, const Diagnostics& diag) {
    Line line;
    std::size_t pos = 0;
    while (pos < count) {
        pos = collectLine(bytes, count, pos, line);
        if (line.cut) diag.print("\n[Zeile zu lang, gekuerzt / line too long, cut to %zu characters]\n", kLineRoom);
        if (line.length >= kShortestLine) applyLine(table, line, diag);
    }
}

bool mt::GetFreeStyle(const char* name, const Diagnostics& diag, const char* folder) {
    std::string path;
    if (folder != nullptr) {
        path = folder;
    } else {
        BPath app;
        if (find_app_directory(&app) != B_OK || app.Path() == nullptr) return false;
        path = app.Path();
    }
    path += name;

    if (!BEntry(path.c_str()).Exists()) {
        diag.print("\n'%s' [Shit-n/a]\n", path.c_str());
        return false;
    }
    diag.print("\n'%s' [OK]", path.c_str());
    BFile file;
    off_t size = openTable(file, path.c_str());
    diag.print("\t [FSize:'%lld'] \n", static_cast<long long>(size));

    std::unique_ptr<char[]> bytes;
    if (size > 0) {
        bytes.reset(new (std::nothrow) char[static_cast<std::size_t>(size)]);
        if (!bytes) {
            diag.print("Nicht im Ram\n");
            return false;
        }
        if (!readAll(file, bytes.get(), static_cast<std::size_t>(size))) {
            diag.print("Lesefehler / read error: '%s'\n", path.c_str());
            return false;
        }
    }

    // Every byte value passes unchanged unless a line says otherwise; the spare entry stays.
    setByteCopy(this, 256);
    diag.print("\n<<ERSETZEN ZEIGEN:>>\n");
    ReadFreeTable(this, bytes.get(), static_cast<std::size_t>(size), diag);
    return true;
}

}  // namespace glyfto
