// The files under folders that a recursive run takes, and what it passes
// over and why: links are never followed, a walk stays on the file system it
// started on, and an earlier run's outputs are not taken. Content is not
// looked at here: the run judges it file by file, several at a time.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace glyfto::cli {

enum class PassedOver {
    kSymbolicLink,
    kOtherFileSystem,
    kNotRegular,      // a device, a pipe, a socket
    kEmpty,
    kNotText,         // by content, judged by the run
    kEarlierBackup,   // FILE-BAK beside its FILE
    kEarlierOutput,   // FILE plus a mode's output-name suffix, beside FILE
    kConvertedBefore  // FILE whose result under this run's naming is there
};

// For the report and the survey: "a symbolic link", "not text", ...
const char* ReasonText(PassedOver reason);

struct WalkEntry {
    enum class Kind { kTake, kPass, kFail };
    Kind kind = Kind::kTake;
    std::string path;
    int64_t bytes = 0;           // kTake: its size when it was seen
    PassedOver reason{};         // kPass
    std::string detail;          // kFail: the error
    std::string other;           // kPass: the FILE of an earlier result, or the result beside a FILE
};

struct WalkRules {
    // Names that this run's result of FILE would take (FILE-BAK, or FILE plus
    // a suffix); a FILE with one of them beside it was converted before.
    std::vector<std::string> result_suffixes;
    // Suffixes that mark a name as a result of FILE for every mode and
    // naming. Those in trusted_suffixes say so by name alone; the others
    // (single letters, which ordinary names end in too) only when
    // written_by_us says so.
    std::vector<std::string> output_suffixes;
    std::vector<std::string> trusted_suffixes;
    // Whether the file at path was written by a conversion, or cannot tell
    // (it lies where no record can be kept).
    std::function<bool(const std::string& path)> written_by_us;
};

// Walks each path in order: a folder in name order, each file in it, and
// each file given, judged by the same rules (a link given by name is not
// followed either). What cannot be read is a kFail entry.
std::vector<WalkEntry> WalkTrees(const std::vector<std::string>& paths, const WalkRules& rules);

}  // namespace glyfto::cli
