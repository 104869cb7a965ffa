/*
 * Checks which files of a batch may be in flight together, that reports keep argument order, and
 * how work falls to the shared helper threads. A Batch is built from the paths and the table's
 * path; its run() hands each job an item with an index and a report stream, and a memory stream
 * collects the output. Recorder sits inside the jobs and notes which ones overlap. Tests that need
 * two threads at once meet on a condition variable with a 30-second limit, and skip when there are
 * no helpers. The last test drives SharedLoop directly, first with helpers free, then with all of
 * them blocked.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/run/batch.h"
#include "pipeline/workers/workers.h"
#include "support/temp_folder.h"

namespace glyfto {
namespace {

using test::TempFolder;
using Indices = std::vector<std::size_t>;

TEST(BatchTest, FilesThatCanTouchEachOthersNamesWaitForEachOther) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("sub"));
    for (const char* name : {"a", "a-N", "b", "Brief", "sub/a", "twin", "c", ".a"}) folder.write(name, "text");
    // twin2 is not among the paths, so twin must be found to run alone from the file itself, not
    // by comparing arguments.
    std::filesystem::create_hard_link(folder.file("twin"), folder.file("twin2"));
    std::filesystem::create_symlink(folder.file("b"), folder.file("link"));
    const std::string f = folder.path() + "/";
    const std::vector<std::string> paths = {
        f + "a",      // 0
        f + "a-N",    // 1: the output name of 0
        f + "b",      // 2
        f + "sub/a",  // 3: another folder
        f + "brief",  // 4: not there
        f + "Brief",  // 5: in another case, b's leaf begins it
        "-",          // 6
        f + "twin",   // 7: two names
        f + "link",   // 8
        f + "./a",    // 9: 0 again
        f + "c",      // 10
        f + "table",  // 11: the table in use
    };
    // The table has to exist before the Batch is built; otherwise file 11 would be a missing file
    // like file 4, and its row would not test the table case.
    folder.write("table", "");
    const Batch batch(paths, f + "table");
    // after lists earlier indices only: 0 and 1 are tied, but just 1 names the other. File 9 is
    // file 0 under another spelling, so it waits for 0 and for 1 as well. Files that run alone
    // have an empty list.
    const struct {
        std::size_t file;
        bool alone;
        Indices after;
    } expected[] = {
        {0, false, {}}, {1, false, {0}}, {2, false, {}}, {3, false, {}},     {4, true, {}},   {5, false, {2}},
        {6, true, {}},  {7, true, {}},   {8, true, {}},  {9, false, {0, 1}}, {10, false, {}}, {11, true, {}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(paths[e.file]);
        EXPECT_EQ(batch.alone(e.file), e.alone);
        EXPECT_EQ(batch.after(e.file), e.after);
    }
}

// Each job notes when it runs; the report lines must come out in argument
// order whatever order the jobs finish in.
struct Recorder {
    // Guards both vectors while jobs run. overlapped() and the tests read overlaps without it, so
    // they must wait until the batch has returned.
    std::mutex mutex;
    std::vector<std::pair<std::size_t, std::size_t>> overlaps;  // pairs seen in flight together
    std::vector<std::size_t> running;

    // Returns false for index 3 alone, which gives a batch of more than three files one failed
    // job.
    bool run(const BatchItem& item, int pause_ms) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The job that arrives later records the pair, smaller index first: 2 arriving while 5
            // runs gives (2, 5).
            for (std::size_t other : running)
                overlaps.emplace_back(std::min(other, item.index), std::max(other, item.index));
            running.push_back(item.index);
        }
        // Sleeps with the mutex released; held here, it would keep the other jobs out and no
        // overlap could ever be recorded.
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        // Two separate writes per job, so that reports mixed line by line would show up in the
        // comparison.
        std::fprintf(item.report, "line %zu\n", item.index);
        std::fprintf(item.report, "second line %zu\n", item.index);
        std::lock_guard<std::mutex> lock(mutex);
        running.erase(std::find(running.begin(), running.end(), item.index));
        return item.index != 3;
    }
    // Needs a < b, the order in which run() stores pairs; swapped arguments would find nothing.
    bool overlapped(std::size_t a, std::size_t b) {
        return std::find(overlaps.begin(), overlaps.end(), std::make_pair(a, b)) != overlaps.end();
    }
};

// pauses needs an entry for every path, since it is looked up by item index.
std::string runAndCollect(const Batch& batch, Recorder& recorder, const std::vector<int>& pauses, bool* all_ok) {
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    *all_ok = batch.run([&](const BatchItem& item) { return recorder.run(item, pauses[item.index]); }, out);
    // Closing the stream brings text and length up to date, so it must come before they are read;
    // the buffer is then the caller's to free.
    std::fclose(out);
    std::string lines(text, length);
    std::free(text);
    return lines;
}

TEST(BatchTest, ReportsComeOutInArgumentOrderAndTiedFilesNeverOverlap) {
    TempFolder folder;
    std::vector<std::string> paths;
    std::vector<int> pauses;
    char name[16];
    for (int i = 0; i < 24; ++i) {
        // File 10 is tied to file 1; standard input runs alone.
        std::snprintf(name, sizeof name, i == 10 ? "f101-N" : "f%d", 100 + i);
        paths.push_back(i == 15 ? std::string(1, '-') : folder.write(name, "x"));
        // The pauses cycle through 0, 2, 4, 1, 3 ms, so file 2 sleeps 4 ms while file 3 sleeps
        // only 1.
        pauses.push_back((i * 7) % 5);  // later files often finish first
    }
    const Batch batch(paths, "");
    Recorder recorder;
    bool all_ok = true;
    const std::string lines = runAndCollect(batch, recorder, pauses, &all_ok);

    std::string expected;
    char line[64];
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::snprintf(line, sizeof line, "line %zu\nsecond line %zu\n", i, i);
        expected += line;
    }
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(all_ok) << "file 3 failed";
    EXPECT_FALSE(recorder.overlapped(1, 10));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i == 15) continue;
        EXPECT_FALSE(recorder.overlapped(std::min<std::size_t>(i, 15), std::max<std::size_t>(i, 15))) << i;
    }
}

TEST(BatchTest, SeveralFilesAreInFlightAtOnce) {
    if (Workers::Shared().helpers() == 0) GTEST_SKIP() << "one core";
    TempFolder folder;
    const std::vector<std::string> paths = {folder.write("x", ""), folder.write("y", "")};
    std::mutex mutex;
    std::condition_variable started;
    bool secondStarted = false, seenTogether = false;
    const Batch batch(paths, "");
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    batch.run(
        [&](const BatchItem& item) {
            std::unique_lock<std::mutex> lock(mutex);
            if (item.index == 1) {
                secondStarted = true;
                started.notify_all();
            } else {
                // Waiting releases the mutex so that item 1 can enter and set the flag. The time
                // limit turns a batch that runs one file at a time into a failed expectation
                // instead of a hang.
                seenTogether = started.wait_for(lock, std::chrono::seconds(30), [&] { return secondStarted; });
            }
            return true;
        },
        out);
    std::fclose(out);
    std::free(text);
    EXPECT_TRUE(seenTogether);
}

// Files that wait for the first one leave the shared threads free for the
// pieces of the first.
TEST(BatchTest, WaitingFilesLeaveTheSharedThreadsToTheFileInFlight) {
    if (Workers::Shared().helpers() == 0) GTEST_SKIP() << "one core";
    TempFolder folder;
    std::vector<std::string> paths = {folder.write("a", "")};
    char name[8];
    // More waiting files than kMaxHelpers, so that they could take up the helpers if waiting cost
    // a thread.
    for (int i = 0; i < Workers::kMaxHelpers + 2; ++i) {
        std::snprintf(name, sizeof name, "a%d", i);  // each waits for "a"
        paths.push_back(folder.write(name, ""));
    }
    const Batch batch(paths, "");
    bool helped = false;
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    batch.run(
        [&](const BatchItem& item) {
            if (item.index != 0) return true;
            std::mutex mutex;
            std::condition_variable started;
            bool second = false;
            // Piece 0 blocks its own thread until piece 1 has run, so helped becomes true only if
            // another thread takes piece 1.
            SharedLoop loop(2, 1, [&](int64_t piece) {
                std::unique_lock<std::mutex> lock(mutex);
                if (piece == 1) {
                    second = true;
                    started.notify_all();
                } else {
                    helped = started.wait_for(lock, std::chrono::seconds(30), [&] { return second; });
                }
            });
            // The pieces use the mutex, condition variable and flag of this job by reference, so
            // they must be over before it returns.
            loop.finish();
            return true;
        },
        out);
    std::fclose(out);
    std::free(text);
    EXPECT_TRUE(helped) << "the second piece ran on another thread while the first waited";
}

// Each file is half of kInFlightBytes plus one byte, so any two together exceed the limit by two
// bytes. Their names are not tied, which leaves size as the reason to keep them apart.
TEST(BatchTest, LargeFilesDoNotShareTheMemoryLimit) {
    TempFolder folder;
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        paths.push_back(folder.write("big" + std::to_string(i), ""));
        // Sparse: the size counts, not the blocks.
        ASSERT_EQ(::truncate(paths.back().c_str(), Batch::kInFlightBytes / 2 + 1), 0);
    }
    const Batch batch(paths, "");
    Recorder recorder;
    bool all_ok = false;
    runAndCollect(batch, recorder, {5, 5, 5, 5}, &all_ok);
    EXPECT_TRUE(recorder.overlaps.empty());
}

TEST(SharedLoopTest, RunsWhileTheCallerGoesOnAndFinishesOnTheCallerWhenNoHelperIsFree) {
    if (Workers::Shared().helpers() == 0) GTEST_SKIP() << "one core";
    const std::thread::id caller = std::this_thread::get_id();
    {
        std::atomic<int> calls{0};
        SharedLoop loop(4, Workers::Shared().helpers(), [&](int64_t) { ++calls; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // This thread only polls and never calls finish(), so done() can become true only through
        // the helpers.
        while (!loop.done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(loop.done()) << "the helpers made every call without the caller";
        EXPECT_EQ(calls, 4);
    }

    // Every helper busy: finish() makes the calls itself.
    std::mutex mutex;
    std::condition_variable changed;
    int busy = 0;
    bool release = false;
    // One blocking job per helper; each holds its thread until release is set.
    for (int h = 0; h < Workers::Shared().helpers(); ++h)
        Workers::Shared().post([&] {
            std::unique_lock<std::mutex> lock(mutex);
            ++busy;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            --busy;
            changed.notify_all();
        });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Without this wait a helper might still be free to take calls from the loop below.
        changed.wait(lock, [&] { return busy == Workers::Shared().helpers(); });
    }
    // Needs no lock because every call is expected on this thread, one after another.
    std::vector<std::thread::id> ranOn;
    SharedLoop loop(3, Workers::Shared().helpers(), [&](int64_t) { ranOn.push_back(std::this_thread::get_id()); });
    EXPECT_FALSE(loop.done());
    loop.finish();
    EXPECT_TRUE(loop.done());
    EXPECT_EQ(ranOn, std::vector<std::thread::id>(3, caller));
    std::unique_lock<std::mutex> lock(mutex);
    release = true;
    changed.notify_all();
    // The posted jobs refer to this function's locals, so it may not return before the last has
    // counted itself out.
    changed.wait(lock, [&] { return busy == 0; });
}

}  // namespace
}  // namespace glyfto
