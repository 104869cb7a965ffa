#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "storage/PipeMover.h"
#include "storage/ReadWrite.h"
#include "support/temp_folder.h"

namespace glyfto {
namespace {

using test::TempFolder;

std::string fileBytes(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return "<cannot stat>";
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    const ssize_t got = pread(fd, bytes.data(), bytes.size(), 0);
    return got == st.st_size ? bytes : "<cannot read>";
}

// A writer on a thread of its own that sends the first part of its bytes,
// then, when asked to, holds the rest back until the mover has shown some.
class PipeWriter {
public:
    PipeWriter(const std::string& bytes, std::size_t held_back_from, bool hold)
        : bytes_(bytes), held_back_from_(std::min(held_back_from, bytes.size())), hold_(hold) {
        if (pipe(fds_) != 0) return;
        thread_ = std::thread([this] {
            WriteFully(fds_[1], bytes_.data(), held_back_from_);
            if (hold_) {
                std::unique_lock<std::mutex> lock(mutex_);
                shown_.wait_for(lock, std::chrono::seconds(30), [&] { return !counts_.empty(); });
            }
            WriteFully(fds_[1], bytes_.data() + held_back_from_, bytes_.size() - held_back_from_);
            close(fds_[1]);
        });
    }
    ~PipeWriter() {
        if (thread_.joinable()) thread_.join();
        close(fds_[0]);
    }

    int pipe_end() const { return fds_[0]; }

    // What the mover shows; true while each showing is a longer prefix of the bytes.
    void show(const char* bytes, std::size_t count) {
        std::lock_guard<std::mutex> lock(mutex_);
        prefixes_ = prefixes_ && count <= bytes_.size() && (counts_.empty() || count > counts_.back()) &&
                    std::memcmp(bytes, bytes_.data(), count) == 0;
        counts_.push_back(count);
        shown_.notify_all();
    }
    void finish() { thread_.join(); }
    const std::vector<std::size_t>& counts() const { return counts_; }
    bool prefixes() const { return prefixes_; }

private:
    const std::string& bytes_;
    const std::size_t held_back_from_;
    const bool hold_;
    int fds_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable shown_;
    std::vector<std::size_t> counts_;
    bool prefixes_ = true;
};

// Everything arrives, in a file without a name that only its owner may
// read; watched, the mover shows growing prefixes of the bytes before the
// end, at least one of them before the writer has sent everything.
TEST(PipeMover, APipesBytesArriveWholeInAnUnnamedFile) {
    std::string large(std::size_t{13} << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 2654435761u >> 13);
    const struct {
        const char* name;
        std::string bytes;
        bool watched;
    } cases[] = {{"nothing", "", false}, {"a line", "eine Zeile\n", true}, {"13 MiB", large, false},
                 {"13 MiB, watched", large, true}};
    const std::size_t held_back_from = std::size_t{9} << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        PipeWriter writer(c.bytes, held_back_from, c.watched && c.bytes.size() > held_back_from);
        PipeMover mover(folder.path());
        const bool moved =
            c.watched ? mover.Move(writer.pipe_end(),
                                   [&](const char* bytes, std::size_t count) { writer.show(bytes, count); })
                      : mover.Move(writer.pipe_end());
        writer.finish();

        ASSERT_TRUE(moved) << std::strerror(errno);
        EXPECT_EQ(mover.Moved(), c.bytes.size());
        EXPECT_TRUE(fileBytes(mover.File()) == c.bytes);
        struct stat st, there;
        ASSERT_EQ(fstat(mover.File(), &st), 0);
        ASSERT_EQ(stat(folder.path().c_str(), &there), 0);
        EXPECT_EQ(st.st_nlink, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_dev, there.st_dev);
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
        EXPECT_TRUE(writer.prefixes());
        if (c.watched && c.bytes.size() > held_back_from) {
            ASSERT_FALSE(writer.counts().empty());
            EXPECT_LE(writer.counts().front(), held_back_from);
        }
    }
}

// What the caller must read its own way: a descriptor that is no pipe, and
// a folder where no file can be made.
TEST(PipeMover, RefusesWhatItCannotMove) {
    TempFolder folder;
    const std::string plain = folder.write("plain.txt", "no pipe\n");
    for (bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "watched" : "unwatched");
        const int fd = open(plain.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        PipeMover mover(folder.path());
        bool shown = false;
        errno = 0;
        const bool moved =
            watched ? mover.Move(fd, [&](const char*, std::size_t) { shown = true; }) : mover.Move(fd);
        close(fd);
        EXPECT_FALSE(moved);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_GE(mover.File(), 0);
        EXPECT_EQ(mover.Moved(), 0u);
        EXPECT_FALSE(shown);
    }

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[1]);
    PipeMover nowhere(folder.file("no such folder"));
    EXPECT_FALSE(nowhere.Move(fds[0]));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(nowhere.File(), -1);
    close(fds[0]);
}

}  // namespace
}  // namespace glyfto
