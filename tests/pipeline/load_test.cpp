#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/load/loaded_file.h"
#include "storage/ReadWrite.h"
#include "support/temp_folder.h"

namespace glyfto {
namespace {

using test::TempFolder;

// TMPDIR for the test's duration.
class TemporaryFolderSetting {
public:
    explicit TemporaryFolderSetting(const std::string& folder) {
        if (const char* old = std::getenv("TMPDIR")) {
            old_ = old;
            had_ = true;
        }
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderSetting() {
        if (had_) setenv("TMPDIR", old_.c_str(), 1);
        else unsetenv("TMPDIR");
    }

private:
    std::string old_;
    bool had_ = false;
};

// A pipe's bytes are shown while they arrive: each time a longer prefix of
// what the loaded file then holds. The writer holds back the rest until it
// has seen a part shown, so that at least one showing comes before the end.
TEST(LoadedFile, APipeShowsGrowingPrefixesOfItsBytesWhileTheyArrive) {
    TempFolder folder;
    TemporaryFolderSetting tmp(folder.path());
    std::string bytes(std::size_t{13} << 20, '\0');
    std::mt19937 random(7);
    for (char& c : bytes) c = static_cast<char>(random());
    const std::size_t held_back_from = std::size_t{9} << 20;

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::mutex mutex;
    std::condition_variable shown;
    std::vector<std::size_t> counts;
    bool prefixes = true;
    std::thread writer([&] {
        WriteFully(fds[1], bytes.data(), held_back_from);
        {
            std::unique_lock<std::mutex> lock(mutex);
            shown.wait_for(lock, std::chrono::seconds(20), [&] { return !counts.empty(); });
        }
        WriteFully(fds[1], bytes.data() + held_back_from, bytes.size() - held_back_from);
        close(fds[1]);
    });
    LoadedFile file;
    const bool loaded = file.loadStream(fds[0], [&](const char* arrived, std::size_t count) {
        std::lock_guard<std::mutex> lock(mutex);
        prefixes = prefixes && count <= bytes.size() && (counts.empty() || count > counts.back()) &&
                   std::memcmp(arrived, bytes.data(), count) == 0;
        counts.push_back(count);
        shown.notify_all();
    });
    writer.join();
    close(fds[0]);

    ASSERT_TRUE(loaded) << file.error();
    ASSERT_EQ(file.size(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(std::memcmp(file.data(), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(file.data()[file.size()], '\0');
    ASSERT_FALSE(counts.empty());
    EXPECT_LE(counts.front(), held_back_from);
    EXPECT_TRUE(prefixes);
}

// Pages let go of read as the file again, without a change made to them
// here, and only whole pages inside the span go; a file held on the heap
// keeps its bytes.
TEST(LoadedFile, LettingGoOfMappedPagesGivesThemBackToTheFile) {
    const int64_t page = sysconf(_SC_PAGESIZE);
    TempFolder folder;
    const struct {
        int64_t size;
        bool mapped;
    } cases[] = {{int64_t{2} << 20, true}, {1000, false}};
    for (const auto& c : cases) {
        LoadedFile file;
        ASSERT_TRUE(file.load(folder.write("in.txt", std::string(static_cast<std::size_t>(c.size), 'a')).c_str()));
        const int64_t inside = c.mapped ? 2 * page + 3 : 500, edge = c.mapped ? 5 * page : 900;
        file.data()[inside] = 'b';
        file.data()[edge] = 'b';
        file.letGoOf(page - 1, edge + 1);  // the page of edge lies only partly inside
        EXPECT_EQ(file.data()[inside], c.mapped ? 'a' : 'b') << c.size;
        EXPECT_EQ(file.data()[edge], 'b') << c.size;
    }
}

}  // namespace
}  // namespace glyfto
