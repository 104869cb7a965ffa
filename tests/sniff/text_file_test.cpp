/*
 * Sorts content into text and not text and checks the verdict, in most cases with its reason.
 * Letters() gives one short letter per character set; the tests repeat it, add NUL bytes or end
 * marks, or follow it with a long run of NULs to reach both verdicts. Classify works on bytes in
 * memory, while ClassifyPath and ClassifyFile are tried on the samples, scratch files and an open
 * descriptor.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/sniff/text_file.h"
#include "support/temp_folder.h"

namespace glyfto {
namespace {

using test::ReadFile;
using test::TempFolder;

// Passes the length with the pointer, so NUL bytes inside the string count as content.
TextVerdict Classify(const std::string& bytes) { return ClassifyContent(bytes.data(), bytes.size()); }

struct Case {
    const char* name;
    std::string bytes;
};

// A letter in each 8-bit set, with the set's line ends and the characters
// that sit in the control range or at its edge (the PC set's section sign
// and box corners, the Mac set's CR-only lines).
std::vector<Case> Letters() {
    return {
        {"tos", std::string("Sehr geehrte Fr\x84ulein M\x81ller,\r\nGr\x9e\x9e"
                            "e aus K\x94ln.\r\n")},
        {"pc", std::string("\xc9\xcd\xcd\xbb\r\n\xba \x15 3 \xba Stra\xe1"
                           "e \x84\x94\x81\r\n\xc8\xcd\xcd\xbc\r\n")},
        {"mac", std::string("Lieber J\x9arg,\r\x8a\x9a\x9f \xa7 und \x80\x85\x86.\r")},
        {"ansi", std::string("Gr\xfc\xdf"
                             "e aus M\xfcnchen \x96 \x84Zitat\x93 \x80 5,-\r\n")},
        {"utf8", "Grüße aus Köln – „Zitat“\n"},
        {"ascii", "Dear Sir,\n\tplease find enclosed.\n\f\n"},
    };
}

TEST(TextFileTest, LettersInEverySetAreTextAlsoWithNulBytesOrAnEndMark) {
    for (const Case& letter : Letters()) {
        // Twenty copies make the TOS letter 960 bytes, so the four NUL bytes of one form below are
        // a tiny share. The one-line form has a far larger one, a single NUL among 15 bytes, and
        // must still be text.
        std::string long_letter;
        for (int i = 0; i < 20; ++i) long_letter += letter.bytes;
        const std::vector<Case> forms = {
            {"plain", long_letter},
            {"^Z at the end", long_letter + "\x1a"},
            {"^Z run at the end", long_letter + std::string(40, '\x1a')},
            {"a few NUL bytes", std::string(1, '\0') + long_letter + std::string(3, '\0')},
            {"NUL bytes and ^Z", long_letter + std::string(2, '\0') + long_letter + "\x1a"},
            {"one line with a NUL byte", letter.bytes.substr(0, 12) + std::string(1, '\0') + "\r\n"},
        };
        for (const Case& form : forms) {
            TextVerdict verdict = Classify(form.bytes);
            EXPECT_TRUE(verdict.text) << letter.name << ", " << form.name << ": " << verdict.reason;
            EXPECT_FALSE(verdict.reason.empty()) << letter.name << ", " << form.name;
        }
    }
}

TEST(TextFileTest, EverySampleIsText) {
    const char* source = std::getenv("GLYFTO_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(source) + "/samples")) {
        TextVerdict verdict = ClassifyPath(entry.path().c_str());
        EXPECT_TRUE(verdict.text) << entry.path() << ": " << verdict.reason;
        ++seen;
    }
    // An empty folder would pass the loop without a single check, so at least one sample must have
    // been seen.
    EXPECT_GT(seen, 0);
}

// The bytes of a 1x1 PNG and of a gzip of a Latin-1 line: formats libmagic names.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01"
    "\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00"
    "\x00\x03\x01\x01\x00\xc9\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    69);
// The length is spelled out because the bytes include NULs; from the pointer alone the string
// would end after three bytes.
const std::string kGzip(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x73\x2f\xfa\x73\x3f\x55\x21\xb1\xb4\x58\xc1\xfb\x5b\x4e"
    "\x1e\x97\x3b\x5e\x2e\x00\xfd\xbb\x4b\xf1\x2d\x00\x00\x00",
    38);

// Bytes as a packed format without a known signature gives them.
std::string Noise(std::size_t count) {
    std::string bytes(count, '\0');
    uint32_t state = 12345;
    for (char& byte : bytes) {
        // The fixed seed gives the same bytes in every run. The product wraps at 32 bits, and the
        // top byte is taken because the low bits of such a generator repeat in short cycles. The
        // first state is 3554416254, which gives 0xD3.
        state = state * 1103515245 + 12345;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

TEST(TextFileTest, PicturesPackedFilesProgramsAndDataAreNotText) {
    std::string program = ReadFile("/proc/self/exe").substr(0, kSniffBytes);
    // The last case starts with a real letter of 48 bytes, but 200 of its 248 bytes are NUL, so
    // unlike the letters with a few NULs it must not pass as text.
    const std::vector<Case> cases = {
        {"png", kPng},
        {"gzip", kGzip},
        {"elf", program},
        {"noise", Noise(4096)},
        {"NUL bytes", std::string(512, '\0')},
        {"a letter in a table of NULs", Letters()[0].bytes + std::string(200, '\0')},
    };
    for (const Case& binary : cases) {
        TextVerdict verdict = Classify(binary.bytes);
        EXPECT_FALSE(verdict.text) << binary.name << ": " << verdict.reason;
        EXPECT_FALSE(verdict.reason.empty()) << binary.name;
    }
    EXPECT_EQ(Classify(kPng).reason, "image/png");
}

TEST(TextFileTest, NothingIsText) { EXPECT_TRUE(Classify("").text); }

TEST(TextFileTest, AnOpenFileIsReadFromItsStartAndKeepsItsOffset) {
    TempFolder folder;
    std::string picture = folder.write("picture.png", kPng);
    int fd = open(picture.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Offset 10 lies past the eight-byte PNG signature, so reading on from there would miss it.
    // The offset must be 10 again afterwards, or the next read from the descriptor would start at
    // the wrong place.
    ASSERT_EQ(lseek(fd, 10, SEEK_SET), 10);
    EXPECT_FALSE(ClassifyFile(fd).text);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 10);
    close(fd);

    EXPECT_FALSE(ClassifyPath(picture.c_str()).text);
    EXPECT_TRUE(ClassifyPath(folder.write("letter.txt", Letters()[1].bytes).c_str()).text);
    // What cannot be read is left to the conversion to report.
    EXPECT_TRUE(ClassifyPath(folder.file("missing").c_str()).text);
}

}  // namespace
}  // namespace glyfto
