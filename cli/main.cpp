// glyfto-convert: the conversion of the desktop program, for terminals and
// scripts. Options, naming and reporting only; the conversion is the shared run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/report.h"
#include "cli/tree_run.h"
#include "core/shown_name.h"
#include "pipeline/detect/text_decision.h"
#include "pipeline/load/loaded_file.h"
#include "pipeline/run/batch.h"
#include "pipeline/run/run.h"
#include "pipeline/run/standard_input.h"
#include "storage/ReadWrite.h"

namespace glyfto::cli {
namespace {

constexpr char kProgram[] = "glyfto-convert";
// Small enough to stay in the cache while it is scanned.
constexpr std::size_t kDetectPiece = std::size_t{128} << 10;

void complain(std::FILE* report, const std::string& path, const std::string& what) {
    std::fprintf(report, "%s: %s: %s\n", kProgram, ShownName(path).c_str(), what.c_str());
}

void complain(const std::string& path, const std::string& what) { complain(stderr, path, what); }

std::string reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A progress line on a terminal for a file that takes more than about a
// second; a quick file never shows one, so batches of small files stay quiet.
class TerminalProgress : public ConversionHost {
public:
    explicit TerminalProgress(bool enabled) : enabled_(enabled) {}
    bool enabled() const { return enabled_; }

    void Begin(const std::string& name) {
        name_ = ShownName(name);
        start_ = Clock::now();
        shown_ = false;
    }

    void StatUpd(int64_t len, int64_t pos) override {
        if (!enabled_ || len <= 0) return;
        double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
        if (!shown_) {
            double done = static_cast<double>(pos + 1) / static_cast<double>(len);
            if (elapsed < 0.3 || elapsed / done < 1.0) return;
            shown_ = true;
        }
        std::fprintf(stderr, "\r%s: %3d%%", name_.c_str(), static_cast<int>(pos * 100 / len));
        std::fflush(stderr);
    }

    void ResetStatus() override { Clear(); }

    void Clear() {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    std::string name_;
    Clock::time_point start_;
};

// One file of the batch: its lines go to report, and the progress line is
// shown only for a file whose lines go straight out.
struct Job {
    const CommandLine& line;
    RunConfig config;
    TerminalProgress* progress;  // null: no progress line
    std::FILE* report;

    void begin(const std::string& name) const {
        if (progress != nullptr) progress->Begin(name);
    }
    void end() const {
        if (progress != nullptr) progress->Clear();
    }
};

// A result that looks misread is never passed over in silence: quiet, the
// warning still comes, as a line of its own.
void printSummary(const Job& job, const std::string& path, const Detection& d, const std::string& where,
                  int64_t misread) {
    const std::string warning = MisreadWarning(misread);
    if (job.line.quiet) {
        if (!warning.empty()) complain(job.report, path, "warning: " + warning);
        return;
    }
    std::fprintf(job.report, "%s: %s, %s -> %s%s\n", ShownName(path).c_str(), CharsetLabel(d.ostyle),
                 LineEndLabel(d.fstyle), where.c_str(), warning.empty() ? "" : (", " + warning).c_str());
}

bool convertFile(const Job& job, const std::string& path) {
    job.begin(path);
    RunResult result = AlyBFile(path.c_str(), job.config);
    job.end();
    for (const std::string& warning : result.warnings) complain(job.report, path, "warning: " + warning);
    if (!result.ok) {
        complain(job.report, path, FailureOf(path, result));
        return false;
    }
    std::string where = ShownName(result.output);
    if (!result.backup.empty()) where += " (source kept as " + ShownName(result.backup) + ")";
    printSummary(job, path, result.detection, where, result.misread);
    return true;
}

// Standard input, or a file with --output -. What was written ahead while
// standard input arrived is kept when the whole text gets the same table.
bool convertToStandardOutput(const Job& job, const std::string& name, LoadedFile& input,
                             StandardInputWriteAhead* ahead = nullptr) {
    job.begin(name);
    const RunResult result = ConvertToStandardOutput(input, job.config, job.progress, ahead);
    job.end();
    if (!result.ok) {
        complain(job.report, name, result.error);
        return false;
    }
    printSummary(job, name, result.detection, "standard output", result.misread);
    return true;
}

bool convertStandardInput(const Job& job) {
    LoadedFile input;
    StandardInputWriteAhead ahead(STDOUT_FILENO, job.config);
    const bool loaded = ahead.possible()
                            ? input.loadStream(STDIN_FILENO,
                                               [&](const char* bytes, std::size_t count) {
                                                   ahead.take(reinterpret_cast<const unsigned char*>(bytes),
                                                              static_cast<int64_t>(count));
                                               })
                            : input.loadStream(STDIN_FILENO);
    if (!loaded) {
        ahead.undo();
        complain(job.report, "-", input.error());
        if (!ahead.stuck().empty()) complain(job.report, "-", ahead.stuckNote());
        return false;
    }
    return convertToStandardOutput(job, "-", input, &ahead);
}

bool convertFileToStandardOutput(const Job& job, const std::string& path) {
    LoadedFile input;
    if (!input.load(path.c_str())) {
        complain(job.report, path, input.error());
        return false;
    }
    return convertToStandardOutput(job, path, input);
}

// Standard input is streamed through the detector; a file is mapped, which
// costs no copy, and scanned on several cores.
bool detectOne(const CommandLine& line, const std::string& path) {
    Detection d;
    if (path != "-") {
        LoadedFile file;
        if (!file.load(path.c_str())) {
            complain(path, file.error());
            return false;
        }
        d = DetectText(reinterpret_cast<const unsigned char*>(file.data()), static_cast<std::size_t>(file.size()),
                       line.options.pop_ind);
        if (file.damaged()) {
            complain(path, "changed while it was read");
            return false;
        }
    } else {
        ByteMarks detector;
        Utf8Check utf8;
        LetterCount letters;
        std::vector<unsigned char> piece(kDetectPiece);
        for (;;) {
            std::size_t got = 0;
            if (!ReadFully(STDIN_FILENO, piece.data(), piece.size(), &got)) {
                complain(path, reason("cannot read"));
                return false;
            }
            detector.feed(piece.data(), got);
            utf8.feed(piece.data(), got);
            letters.feed(piece.data(), got);
            if (got < piece.size()) break;
        }
        d = detector.result(line.options.pop_ind);
        CompleteDecision(d, utf8, letters.reading());
    }
    PrintDetectionLine(stdout, line.null_separated, path, d);
    return true;
}

// A table the user names must be readable before anything is converted.
bool tableReadable(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = reason("cannot read the table");
        return false;
    }
    struct stat st {};
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) error = "the table is not a regular file";
    return regular;
}

int usageError(const std::string& what) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, what.c_str(), kProgram);
    return 2;
}

int Main(int argc, char** argv) {
    ParseResult parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.ok) return usageError(parsed.error);
    const CommandLine& line = parsed.line;
    if (line.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (line.version) {
        std::printf("%s %s\n", kProgram, GLYFTO_VERSION);
        return 0;
    }

    bool all_ok = true;
    if (line.detect && !line.recursive && !line.json) {
        for (const std::string& path : line.files) all_ok = detectOne(line, path) && all_ok;
        return all_ok ? 0 : 1;
    }

    std::string table_error;
    if (!line.table.empty() && !tableReadable(line.table, table_error))
        return usageError(ShownName(line.table) + ": " + table_error);

    TerminalProgress progress(!line.quiet && !line.verbose && ::isatty(STDERR_FILENO));
    RunConfig config;
    config.options = &line.options;
    config.exports = &kExportStage;
    config.replace_backup = line.replace_backup;
    if (!line.table.empty()) config.free_table_path = line.table.c_str();
    config.from_set = line.from_set;
    config.keep_date = line.keep_date;
    if (line.output != "-") config.output_path = line.output;
    if (line.restore) return RestoreFiles(line, config);
    if (line.detect) return SurveyTrees(line, config);
    if (line.recursive) return ConvertTrees(line, config);

    // Several files at a time; each file's lines, the run's own included,
    // come out in argument order.
    const Batch batch(line.files, line.table);
    all_ok = batch.run(
        [&](const BatchItem& item) {
            // Without a progress line the run need not make progress calls.
            Job job{line, config, item.foreground && progress.enabled() ? &progress : nullptr, item.report};
            job.config.diag = line.verbose && !line.quiet ? Diagnostics(item.report) : Diagnostics();
            job.config.host = job.progress;
            const std::string& path = line.files[item.index];
            return path == "-"          ? convertStandardInput(job)
                   : line.output == "-" ? convertFileToStandardOutput(job, path)
                                        : convertFile(job, path);
        },
        stderr);
    return all_ok ? 0 : 1;
}

}  // namespace
}  // namespace glyfto::cli

int main(int argc, char** argv) {
    // Beyond a file size limit a write then fails, and the run cleans up after
    // it, instead of the program being killed halfway.
    std::signal(SIGXFSZ, SIG_IGN);
    glyfto::RemoveOutputsOnStopSignals();
    return glyfto::cli::Main(argc, argv);
}
