#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <utility>

#include "storage/MappedFile.h"
#include "support/temp_folder.h"

namespace glyfto {
namespace {

using test::TempFolder;

const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

// Bytes that show where they stood: a wrong offset or a lost page shows.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / kPage) % 26);
    return bytes;
}

// Maps the first size bytes of path; the descriptor is closed at once, as callers do.
MappedFile mapped(const std::string& path, std::size_t size) {
    MappedFile file;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    EXPECT_TRUE(file.Map(fd, size)) << path;
    close(fd);
    return file;
}

// A page-sized file too has its NUL, and a file that grew after it was
// measured shows none of its new bytes.
TEST(MappedFile, HoldsTheMeasuredBytesWithANulAfterThem) {
    const struct {
        std::size_t on_disk, mapped;
    } cases[] = {{5, 5}, {kPage, kPage}, {3 * kPage + 5, 3 * kPage + 5}, {kPage + 100, kPage + 10}};
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mapped) + " of " + std::to_string(c.on_disk) + " bytes");
        const std::string bytes = patterned(c.on_disk);
        const MappedFile file = mapped(folder.write("f", bytes), c.mapped);
        ASSERT_NE(file.Bytes(), nullptr);
        EXPECT_EQ(file.Size(), c.mapped);
        EXPECT_EQ(std::string(file.Bytes(), c.mapped), bytes.substr(0, c.mapped));
        EXPECT_EQ(file.Bytes()[c.mapped], '\0');
        EXPECT_FALSE(file.Damaged());
    }
}

// Another program cuts the file: whole pages lost, a page cut in two, or
// only the tail of the last page. What is left reads as before, the rest as
// NUL bytes, and only the file that was cut counts as damaged, also after
// its mapping changed hands.
TEST(MappedFile, AFileShrunkWhileMappedReadsNulsAndIsDamaged) {
    const std::size_t size = 64 * kPage;
    const std::string bytes = patterned(size);
    TempFolder folder;
    for (std::size_t cut : {std::size_t{0}, 10 * kPage, 10 * kPage + 7, size - 3}) {
        SCOPED_TRACE("cut to " + std::to_string(cut));
        const std::string path = folder.write("cut", bytes);
        MappedFile first = mapped(path, size);
        const MappedFile cutOne = std::move(first);
        const MappedFile untouched = mapped(folder.write("kept", bytes), size);
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut)), 0);

        const std::string afterCut(cutOne.Bytes(), size);
        EXPECT_EQ(afterCut.substr(0, cut), bytes.substr(0, cut));
        EXPECT_EQ(afterCut.substr(cut), std::string(size - cut, '\0'));
        EXPECT_TRUE(cutOne.Damaged());
        EXPECT_EQ(std::string(untouched.Bytes(), size), bytes);
        EXPECT_FALSE(untouched.Damaged());
    }
}

// Mappings end and begin again without end: each one gives its place back.
TEST(MappedFile, ManyMappingsOneAfterAnother) {
    TempFolder folder;
    const std::string path = folder.write("f", patterned(kPage));
    for (int i = 0; i < 500; ++i) {
        MappedFile file = mapped(path, kPage);
        ASSERT_NE(file.Bytes(), nullptr) << "mapping " << i;
        file.Unmap();
        EXPECT_EQ(file.Bytes(), nullptr);
        EXPECT_FALSE(file.Damaged());
    }
}

// A fault in memory that is no such mapping is not hidden: the program ends
// by it (or, under a sanitizer, by its report), it does not read on.
TEST(MappedFile, AFaultElsewhereTakesItsUsualCourse) {
    TempFolder folder;
    const std::string guarded = folder.write("guarded", patterned(kPage));
    const std::string plain = folder.write("plain", patterned(4 * kPage));
    const pid_t child = fork();
    if (child == 0) {
        alarm(60);
        // A sanitizer's report of the fault is what is expected here.
        dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);
        MappedFile file = mapped(guarded, kPage);
        const int fd = open(plain.c_str(), O_RDONLY);
        const auto* bytes = static_cast<const volatile char*>(mmap(nullptr, 4 * kPage, PROT_READ, MAP_SHARED, fd, 0));
        if (truncate(plain.c_str(), 0) != 0) _exit(2);
        const char lost = bytes[3 * kPage];
        _exit(lost == '\0' ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) EXPECT_EQ(WTERMSIG(status), SIGBUS);
    else EXPECT_NE(WEXITSTATUS(status), 0) << "the fault was hidden and the program read on";
}

// Pages let go of show the file again, without the change made here; a
// page only partly inside the span keeps it.
TEST(MappedFile, PagesLetGoOfShowTheFileAgain) {
    TempFolder folder;
    const std::string bytes = patterned(8 * kPage);
    MappedFile file = mapped(folder.write("f", bytes), bytes.size());
    const std::size_t inside = 3 * kPage + 1, edge = 6 * kPage + 2;
    file.Bytes()[inside] = '#';
    file.Bytes()[edge] = '#';
    file.LetGoOf(2 * kPage - 1, edge + 1);
    EXPECT_EQ(file.Bytes()[inside], bytes[inside]);
    EXPECT_EQ(file.Bytes()[edge], '#');
}

}  // namespace
}  // namespace glyfto
