// Converting many files, several at a time, with the files, the results and
// the report lines that converting them one at a time gives.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace glyfto {

// What a conversion of one file needs to know about the batch. report takes
// every line about the file; they reach the batch's stream in argument order.
// foreground: the file runs on the calling thread with its lines going
// straight out, so a progress display may be shown.
struct BatchItem {
    std::size_t index;
    std::FILE* report;
    bool foreground;
};
using BatchJob = std::function<bool(const BatchItem&)>;

// Two files are converted at the same time only when neither can touch the
// other's names: they lie in different folders, or neither leaf name begins
// with the other (outputs and backups take the source's name plus a suffix).
// Anything else (standard input "-", a link, a file with several names, a
// name that is not there or begins with a dot, a folder, the name of the
// table in use) runs with nothing else in flight. Files start in argument order; the files in flight
// hold at most kInFlightBytes between them unless one alone holds more.
class Batch {
public:
    static constexpr int64_t kInFlightBytes = int64_t{64} << 20;

    // table: a file every conversion reads; empty for none.
    Batch(const std::vector<std::string>& paths, const std::string& table);

    // Runs job for every path and writes each file's report lines to out in
    // argument order. True when every job returned true.
    bool run(const BatchJob& job, std::FILE* out) const;

    // For tests: the earlier files that file i must wait for, and whether it runs alone.
    const std::vector<std::size_t>& after(std::size_t i) const { return entries_[i].after; }
    bool alone(std::size_t i) const { return entries_[i].alone; }

private:
    struct Entry {
        bool alone = false;
        int64_t bytes = 0;
        std::vector<std::size_t> after;
    };
    std::vector<Entry> entries_;
};

}  // namespace glyfto
