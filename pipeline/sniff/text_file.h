// Whether a file holds text, told by its bytes alone: what the add-on and the
// desktop program pass over as "not a text file", and what a folder walk
// leaves out.
#pragma once

#include <cstddef>
#include <string>

namespace glyfto {

struct TextVerdict {
    bool text = true;
    // A few words for a person: the format that was recognised ("image/png")
    // or how the bytes looked ("8-bit text", "binary data").
    std::string reason;
};

// How many bytes of a file's start are looked at.
constexpr std::size_t kSniffBytes = std::size_t{256} << 10;

// Text in any of the sets the conversions know (UTF-8, TOS, PC, Mac, ANSI,
// 7-bit), also with a few NUL bytes or a ^Z at its end, is text; a format
// that libmagic recognises and that is not text is not, nor are bytes with
// many control codes. Nothing at all is text.
TextVerdict ClassifyContent(const char* bytes, std::size_t count);
// The first kSniffBytes of an open file, read without moving its offset. A
// file that cannot be read is called text, so that the conversion that
// follows reports the failure in its own words.
TextVerdict ClassifyFile(int fd);
TextVerdict ClassifyPath(const char* path);

// What the programs that pass over such a file tell the user; file is its
// path or name.
std::string NotTextNote(const std::string& file);

}  // namespace glyfto
