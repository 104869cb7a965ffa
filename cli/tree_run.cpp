/*
 * Runs the jobs that work on many files: converting trees, surveying what a conversion would do,
 * and putting originals back. For the first two, a walk sorts names into taken, passed over and
 * failed; the latter two go straight to the report, and the rest become lists whose index ties a
 * batch item to its path, size and outcome slot. Jobs fill those slots in whatever order they
 * finish, and the outcomes join the report in list order afterwards. A restore uses no batch: it
 * gathers its FILEs first, then handles them one by one.
 */
#include "cli/tree_run.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "cli/report.h"
#include "cli/tree_walk.h"
#include "core/shown_name.h"
#include "pipeline/detect/charset.h"
#include "pipeline/load/loaded_file.h"
#include "pipeline/place/restore.h"
#include "pipeline/run/batch.h"
#include "pipeline/sniff/text_file.h"

namespace glyfto::cli {

namespace {

// The output-name suffix a mode gives a UTF-8 text; an 8-bit text gets "-N"
// in the modes below 50.
std::string suffixOfMode(int32_t mode, const RunConfig& config) {
    // Works on a copy, so the user's options keep their mode. The new RunConfig takes over only
    // options and exports, not the diagnostic stream of config.
    Options options = *config.options;
    options.pop_ind = mode;
    RunConfig quiet;
    quiet.options = &options;
    quiet.exports = config.exports;
    Detection utf8;
    utf8.ostyle = kCharsetUtf8;
    Table table;
    BuildTable(table, utf8, quiet);
    return table[0].suffix();
}

// With r_modus 0 and replace_backup set, result_suffixes stays empty, so a FILE beside its
// FILE-BAK is not passed over as converted before.
WalkRules rulesFor(const CommandLine& line, const RunConfig& config) {
    WalkRules rules;
    rules.trusted_suffixes = {"-BAK", "-N"};
    for (int32_t mode : AllModes()) {
        // The user's table is read only by the run that uses it, and keeps "-N".
        if (mode == kModeFreeTable) continue;
        std::string suffix = suffixOfMode(mode, config);
        // Modes may share a suffix, so each goes in once. One that is trusted already needs no
        // entry, as the walk tests those first and by name alone.
        if (std::find(rules.trusted_suffixes.begin(), rules.trusted_suffixes.end(), suffix) ==
                rules.trusted_suffixes.end() &&
            std::find(rules.output_suffixes.begin(), rules.output_suffixes.end(), suffix) ==
                rules.output_suffixes.end())
            rules.output_suffixes.push_back(suffix);
    }
    // A FILE beside its FILE-BAK is the result of an earlier run itself.
    if (line.options.r_modus != 0 || !line.replace_backup) rules.result_suffixes = {"-BAK"};
    if (line.options.r_modus != 0) {
        // The walk does not look inside FILE and so cannot know which of the two suffixes its
        // result would get; either one beside FILE has to count.
        rules.result_suffixes.push_back("-N");
        if (std::string suffix = suffixOfMode(line.options.pop_ind, config); suffix != "-N")
            rules.result_suffixes.push_back(suffix);
    }
    rules.written_by_us = [](const std::string& path) { return WrittenByConversion(path.c_str()); };
    return rules;
}

// "24 bytes", "1.5 MiB"
std::string sizeText(int64_t bytes) {
    // Steps are powers of 1024: 1536 gives "1.5 KiB", and MiB is the largest unit, so 5 GiB reads
    // "5120.0 MiB".
    char text[32];
    if (bytes < 1024) std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
    else if (bytes < (int64_t{1} << 20)) std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
    else std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

// Files and bytes done of the total, on one line of a terminal, redrawn at
// most ten times a second from whichever thread finished a file.
class TreeProgress {
public:
    TreeProgress(bool enabled, std::size_t files, int64_t bytes) : enabled_(enabled), files_(files), bytes_(bytes) {}

    void done(int64_t bytes) {
        if (!enabled_) return;
        std::lock_guard<std::mutex> lock(mutex_);
        ++filesDone_;
        bytesDone_ += bytes;
        const auto now = Clock::now();
        // The first call draws at once and the last is never held back, so the line ends on the
        // full count. With three files done at 0, 40 and 50 ms, the second is only counted, and
        // the third is drawn because filesDone_ has reached files_.
        if (shown_ && now - last_ < std::chrono::milliseconds(100) && filesDone_ < files_) return;
        last_ = now;
        shown_ = true;
        // The carriage return and ESC[K wipe the old line, so a shorter text leaves no remains of
        // a longer one.
        std::fprintf(stderr, "\r\033[K%zu of %zu files, %s of %s", filesDone_, files_, sizeText(bytesDone_).c_str(),
                     sizeText(bytes_).c_str());
        std::fflush(stderr);
    }

    // Reads shown_ without the lock, so it may run only when no job can still call done(). If
    // nothing was drawn, no control codes are written.
    void clear() {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }

private:
    using Clock = std::chrono::steady_clock;
    const bool enabled_;
    const std::size_t files_;
    const int64_t bytes_;
    std::mutex mutex_;
    std::size_t filesDone_ = 0;
    int64_t bytesDone_ = 0;
    bool shown_ = false;
    Clock::time_point last_;
};

// The files a batch works on. paths and bytes run in parallel, so one index fits both.
struct Taken {
    std::vector<std::string> paths;
    std::vector<int64_t> bytes;
    int64_t total = 0;
};

Taken takenOf(const std::vector<WalkEntry>& entries, TreeReport& report) {
    Taken taken;
    for (const WalkEntry& entry : entries) {
        if (entry.kind != WalkEntry::Kind::kTake) {
            report.add(entry);
            continue;
        }
        taken.paths.push_back(entry.path);
        taken.bytes.push_back(entry.bytes);
        taken.total += entry.bytes;
    }
    return taken;
}

// An empty result means text, so a verdict without a reason must get words here, or a binary file
// would be converted.
std::string notText(const std::string& path) {
    TextVerdict verdict = ClassifyPath(path.c_str());
    return verdict.text ? std::string() : verdict.reason.empty() ? std::string("binary data") : verdict.reason;
}

// The report names the judgement where the letters decided, the scores being the rule.
std::string judgementShown(const Detection& detection) {
    return detection.judgement == Judgement::kLetters ? JudgementName(detection.judgement) : "";
}

// The walk has not looked at the content, so that check comes first. A file that is not text
// returns with ok false and no error; only not_text tells it from a failure.
FileOutcome converted(const std::string& path, const RunConfig& config) {
    FileOutcome outcome;
    outcome.path = path;
    outcome.not_text = notText(path);
    if (!outcome.not_text.empty()) return outcome;
    const RunResult result = AlyBFile(path.c_str(), config);
    outcome.ok = result.ok;
    outcome.error = result.ok ? std::string() : FailureOf(path, result);
    outcome.set = CharsetLabel(result.detection.ostyle);
    outcome.judgement = judgementShown(result.detection);
    outcome.warnings = result.warnings;
    if (std::string misread = MisreadWarning(result.misread); !misread.empty()) outcome.warnings.push_back(misread);
    return outcome;
}

// Takes the converted bytes and keeps nothing: a survey writes no file.
class DiscardingSink : public ByteSink {
public:
    bool put(const char*, std::size_t) override { return true; }
};

// Detection, counts and names are complete only when outcome.ok is true; an early return leaves
// some at their defaults.
struct Surveyed {
    FileOutcome outcome;
    Detection detection;
    int64_t raw_bytes = 0;
    int64_t misread = 0;  // characters of the result that look misread
    std::string output, backup;
};

// Goes through detection, table and conversion with a sink that drops the bytes. ok is set only
// after the last step that can fail, so each early return leaves it false.
Surveyed surveyed(const std::string& path, const RunConfig& config) {
    Surveyed s;
    s.outcome.path = path;
    s.outcome.not_text = notText(path);
    if (!s.outcome.not_text.empty()) return s;
    LoadedFile file;
    if (!file.load(path.c_str())) {
        s.outcome.error = file.error();
        return s;
    }
    s.detection = AnalyseLoaded(file.data(), file.size(), config);
    Table table;
    BuildTable(table, s.detection, config);
    DiscardingSink sink;
    // Fills raw_bytes, which LooksMisread needs below. The sink never refuses bytes, so a failure
    // here does not come from writing.
    if (!WriteConverted(file.data(), file.size(), table, s.detection, config, nullptr, sink, s.raw_bytes)) {
        s.outcome.error = "not enough memory to convert it";
        return s;
    }
    // Asked after detection and conversion have both read the bytes, so that a change during
    // either one counts.
    if (file.damaged()) {
        s.outcome.error = "changed while it was read";
        return s;
    }
    const OutputNames names = NamesOf(path.c_str(), table, config);
    s.output = names.output;
    s.backup = names.backup;
    s.outcome.ok = true;
    s.outcome.set = CharsetLabel(s.detection.ostyle);
    s.outcome.judgement = judgementShown(s.detection);
    s.misread = LooksMisread(s.detection, s.raw_bytes, config);
    if (std::string misread = MisreadWarning(s.misread); !misread.empty()) s.outcome.warnings.push_back(misread);
    return s;
}

// not_text is tested before ok, because a passed-over file has ok false as well and would
// otherwise come out as an error with an empty text.
std::string jsonLine(const Surveyed& s) {
    std::string line = "{\"path\":" + JsonString(s.outcome.path);
    if (!s.outcome.not_text.empty()) {
        line += ",\"passed_over\":" + JsonString(ReasonText(PassedOver::kNotText)) +
                ",\"detail\":" + JsonString(s.outcome.not_text);
    } else if (!s.outcome.ok) {
        line += ",\"error\":" + JsonString(s.outcome.error);
    } else {
        line += ",\"set\":" + JsonString(CharsetName(s.detection.ostyle)) +
                ",\"line_ends\":" + JsonString(LineEndName(s.detection.fstyle)) +
                ",\"judgement\":" + JsonString(JudgementName(s.detection.judgement)) +
                ",\"raw_bytes\":" + std::to_string(s.raw_bytes) +
                ",\"misread\":" + std::to_string(s.misread) + ",\"output\":" + JsonString(s.output);
        if (!s.backup.empty()) line += ",\"backup\":" + JsonString(s.backup);
    }
    return line + "}\n";
}

// Must not get a kTake entry: its reason is the first enumerator by default, so it would be
// written as a symbolic link.
std::string jsonLine(const WalkEntry& entry) {
    std::string line = "{\"path\":" + JsonString(entry.path);
    if (entry.kind == WalkEntry::Kind::kFail) {
        line += ",\"error\":" + JsonString(entry.detail);
    } else {
        line += ",\"passed_over\":" + JsonString(ReasonText(entry.reason));
        if (!entry.other.empty()) line += ",\"detail\":" + JsonString(PassDetail(entry, false));
    }
    return line + "}\n";
}

// The FILEs a restore takes, in order, and the names that stand for none.
std::vector<std::string> restoredFiles(const CommandLine& line, const RunConfig& config,
                                       std::vector<std::string>& unmatched) {
    std::vector<std::string> files;
    for (const std::string& name : line.files) {
        struct stat st;
        // lstat does not follow links, so a link to a folder is treated as a single name and its
        // folder is not walked.
        if (line.recursive && ::lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            // Only names ending in "-BAK" get kEarlierBackup, so cutting four characters gives the
            // FILE: "d/a.txt-BAK" becomes "d/a.txt".
            for (const WalkEntry& entry : WalkTrees({name}, rulesFor(line, config)))
                if (entry.kind == WalkEntry::Kind::kPass && entry.reason == PassedOver::kEarlierBackup)
                    files.push_back(entry.path.substr(0, entry.path.size() - 4));
            continue;
        }
        std::string file = RestoredFile(name);
        if (file.empty()) unmatched.push_back(name);
        else files.push_back(std::move(file));
    }
    return files;
}

}  // namespace

// A name without a backup or a failed restore makes the exit status 1, but the remaining files
// still get their turn.
int RestoreFiles(const CommandLine& line, const RunConfig& config) {
    std::vector<std::string> unmatched;
    const std::vector<std::string> files = restoredFiles(line, config, unmatched);
    bool all_ok = unmatched.empty();
    for (const std::string& name : unmatched)
        std::fprintf(stderr, "glyfto-convert: %s: not restored: there is no %s to restore from\n",
                     ShownName(name).c_str(), ShownName(name + "-BAK").c_str());
    for (const std::string& file : files) {
        RestorePlan plan;
        plan.file = file;
        plan.force = line.force;
        // Gives Restore a way to get the digest of a conversion under this run's config. The
        // reference to config stays valid, as the plan lives for one turn of the loop.
        plan.reconverted = [&config](const std::string& original, ContentDigest& digest, std::string& error) {
            return DigestOfConversion(original.c_str(), config, digest, error);
        };
        const Restored restored = Restore(plan);
        if (!restored.ok) {
            std::fprintf(stderr, "glyfto-convert: %s: not restored: %s\n", ShownName(file).c_str(),
                         restored.error.c_str());
            all_ok = false;
            continue;
        }
        if (!restored.warning.empty())
            std::fprintf(stderr, "glyfto-convert: %s: warning: %s\n", ShownName(file).c_str(),
                         restored.warning.c_str());
        if (!line.quiet) std::fprintf(stderr, "%s: the original is back\n", ShownName(file).c_str());
    }
    return all_ok ? 0 : 1;
}

int ConvertTrees(const CommandLine& line, const RunConfig& config) {
    TreeReport report(false);
    // The walk is complete before the first conversion starts, so outputs written by this run
    // cannot turn up among the files taken.
    const Taken taken = takenOf(WalkTrees(line.files, rulesFor(line, config)), report);
    // Off when verbose, as diagnostic lines would break into a line that is redrawn in place.
    TreeProgress progress(!line.quiet && !line.verbose && ::isatty(STDERR_FILENO), taken.paths.size(), taken.total);
    // Full size from the start and never grown, so jobs can each fill their own slot at the same
    // time without a lock.
    std::vector<FileOutcome> outcomes(taken.paths.size());
    const Batch batch(taken.paths, line.table);
    batch.run(
        [&](const BatchItem& item) {
            RunConfig job = config;
            job.diag = line.verbose && !line.quiet ? Diagnostics(item.report) : Diagnostics();
            outcomes[item.index] = converted(taken.paths[item.index], job);
            progress.done(taken.bytes[item.index]);
            return outcomes[item.index].ok;
        },
        stderr);
    progress.clear();
    for (const FileOutcome& outcome : outcomes) report.add(outcome);
    report.print(stderr, line.quiet);
    // Failures of the walk count too, since takenOf put them in the same report.
    return report.anyFailed() ? 1 : 0;
}

int SurveyTrees(const CommandLine& line, const RunConfig& config) {
    TreeReport report(true);
    std::vector<WalkEntry> entries;
    // Without -r nothing is walked: each name is taken untested, links and empty files included.
    // The size 0 is harmless, as a survey shows no progress.
    if (line.recursive) entries = WalkTrees(line.files, rulesFor(line, config));
    else
        for (const std::string& path : line.files) entries.push_back({WalkEntry::Kind::kTake, path, 0, {}, {}, {}});
    const Taken taken = takenOf(entries, report);
    std::vector<FileOutcome> outcomes(taken.paths.size());
    const Batch batch(taken.paths, {});
    batch.run(
        [&](const BatchItem& item) {
            Surveyed s = surveyed(taken.paths[item.index], config);
            // JSON gets an object for each taken file, whatever became of it. The plain line needs
            // a detection, so other files show only in the report.
            if (line.json) {
                std::fputs(jsonLine(s).c_str(), item.report);
            } else if (s.outcome.ok) {
                PrintDetectionLine(item.report, line.null_separated, s.outcome.path, s.detection);
            }
            outcomes[item.index] = std::move(s.outcome);
            // True even for a file that failed: the exit status comes from the report, which gets
            // the outcome.
            return true;
        },
        stdout);
    if (line.json)
        for (const WalkEntry& entry : entries)
            if (entry.kind != WalkEntry::Kind::kTake) std::fputs(jsonLine(entry).c_str(), stdout);
    // Empties the buffer before the report is printed, so the lines come first when both streams
    // go to the same place.
    std::fflush(stdout);
    for (const FileOutcome& outcome : outcomes) report.add(outcome);
    report.print(stderr, line.quiet);
    return report.anyFailed() ? 1 : 0;
}

}  // namespace glyfto::cli
