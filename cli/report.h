// The end report of a recursive run or survey, and the JSON lines of a
// survey for scripts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/tree_walk.h"
#include "pipeline/run/run.h"

namespace glyfto::cli {

// A text as a JSON string, quotation marks included. Bytes that are not
// UTF-8 (a name written on an old machine) become the escapes \udc80 to
// \udcff, which Python's surrogateescape turns back into the same bytes.
std::string JsonString(std::string_view text);

// The line of --detect: PATH<TAB>SET<TAB>LINEENDS<TAB>JUDGEMENT, or with
// null_separated four fields that each end with a NUL byte, the name as it is.
void PrintDetectionLine(std::FILE* out, bool null_separated, const std::string& path, const Detection& d);

// What a walk says of a file it passed over: "of FILE", "FILE-N is there";
// with shown, the names as a terminal gets them.
std::string PassDetail(const WalkEntry& entry, bool shown);

// What a failed run says of the file.
std::string FailureOf(const std::string& path, const RunResult& result);

// What became of one file that was taken.
struct FileOutcome {
    std::string path;
    bool ok = false;
    std::string not_text;   // passed over: what its content is
    std::string set;        // the set's label, e.g. "TOS"
    std::string judgement;  // what decided the set; empty when the detection does not say
    std::vector<std::string> warnings;
    std::string error;      // when not ok
};

class TreeReport {
public:
    // survey: nothing was written, so the report says what would be.
    explicit TreeReport(bool survey) : survey_(survey) {}

    void add(const WalkEntry& entry);  // passed over or failed in the walk
    void add(const FileOutcome& outcome);
    bool anyFailed() const { return !failed_.empty(); }

    // The whole report; quiet, only what was warned about and what failed.
    void print(std::FILE* out, bool quiet) const;

private:
    struct Group {
        std::string title;
        std::vector<std::string> lines;
    };
    static Group& groupOf(std::vector<Group>& groups, const std::string& title);

    bool survey_;
    int64_t converted_ = 0;
    std::vector<Group> bySet_;   // title: set and judgement; lines unused
    std::vector<std::string> warned_;  // a line per file
    std::vector<Group> passed_;  // title: the reason; lines: the files
    std::vector<std::string> failed_;
};

}  // namespace glyfto::cli
