#include "pipeline/run/run.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "pipeline/detect/print.h"
#include "pipeline/load/loaded_file.h"
#include "pipeline/place/output.h"
#include "pipeline/workers/workers.h"
#include "presets/latex.h"

namespace glyfto {

namespace {

class NullHost : public ConversionHost {};

ConversionHost& hostOf(const RunConfig& config) {
    static NullHost none;
    return config.host != nullptr ? *config.host : none;
}

// Everything a deliverable's run does differently, in one place.
struct RunBehaviour {
    const Options* fixed_options;  // null: the caller's options
    bool prints_file_lines;        // the "**AlyFile()" and "Neue Datei" lines
    bool prints_detection;         // the scores and the detected set
    bool table_speaks;             // Clear's SetTab/SetNyl lines
    bool shows_status;             // the status text and the progress calls to the host
    bool has_exports;              // export presets for UTF-8 text and the filters from 50 up
    bool echoes_attributes;        // each attribute copied is named (dup_attr)
    bool types_html;               // an HTML export gets the file type "text/html"
    const char* after_conversion;  // printed when the bytes are written
};

// The desktop program and the command line.
constexpr RunBehaviour kProgramRun{
    .fixed_options = nullptr,
    .prints_file_lines = true,
    .prints_detection = true,
    .table_speaks = true,
    .shows_status = true,
    .has_exports = true,
    .echoes_attributes = false,
    .types_html = true,
    .after_conversion = "\n",
};

// The file-manager add-on: fixed options (mode 0, backup naming, tabs kept,
// NUL bytes dropped), import presets only, no status, a quieter log.
constexpr RunBehaviour kAddonRun{
    .fixed_options = &kAddonOptions,
    .prints_file_lines = false,
    .prints_detection = false,
    .table_speaks = false,
    .shows_status = false,
    .has_exports = false,
    .echoes_attributes = true,
    .types_html = false,
    .after_conversion = "\n\n",
};

const RunBehaviour& behaviourOf(const RunConfig& config) {
    return config.deliverable == Deliverable::kAddon ? kAddonRun : kProgramRun;
}

const Options& optionsOf(const RunConfig& config) {
    static const Options defaults;
    if (const Options* fixed = behaviourOf(config).fixed_options) return *fixed;
    return config.options != nullptr ? *config.options : defaults;
}

struct ImportStep {
    const char* status;
    void (mt::*preset)();
};

ImportStep importStepFor(int32_t ostyle) {
    switch (ostyle) {
        case kCharsetUtf8: return {"--Be--", nullptr};
        case kCharsetTos: return {"--TOS--", &mt::SetTos};
        case kCharsetPc: return {"--PC--", &mt::SetPc};
        case kCharsetMac: return {"--Mac--", &mt::SetMac};
        case kCharsetAnsi: return {"--ANSI--", &mt::SetAnsi};
        case kCharsetLatex: return {"--LateX--", &mt::SetLatex};
        default: return {"--None--", nullptr};
    }
}

}  // namespace

void BuildTable(mt* table, const Detection& detection, const RunConfig& config) {
    const RunBehaviour& behaviour = behaviourOf(config);
    const Options& options = optionsOf(config);
    const Diagnostics tableDiag = behaviour.table_speaks ? config.diag : Diagnostics();
    const ExportStage* exports = behaviour.has_exports ? config.exports : nullptr;

    table->Clear(options, tableDiag);
    table->SetNewline(detection.fstyle);

    const int32_t mode = options.pop_ind;
    if (mode >= 0 && mode <= 49) {
        const ImportStep step = importStepFor(detection.ostyle);
        if (behaviour.shows_status) hostOf(config).StyUpd(step.status);
        if (step.preset != nullptr) (table->*step.preset)();
        else if (detection.ostyle == kCharsetUtf8 && exports != nullptr) exports->utf8_export(table, mode);
        return;
    }
    if (exports != nullptr) exports->mode_filter(table, mode, config.diag, config.free_table_path);
}

bool WriteConverted(const char* data, int64_t len, const mt* table, const Detection& detection, const RunConfig& config,
                    ConversionHost* host, ByteSink& sink, int64_t& raw_bytes, const ConvertedPart& converted,
                    ByteMarks* scan) {
    const Options& options = optionsOf(config);
    const bool counts = options.pop_ind >= 0 && options.pop_ind <= 49 && detection.ostyle != kCharsetUtf8;
    int64_t raw = 0;
    bool written = ConvertBytes(reinterpret_cast<const unsigned char*>(data), len, table, options.nyl_mod, host, sink,
                                counts ? &raw : nullptr, converted, scan);
    // The LaTeX rewriting made two of them out of every pair.
    raw_bytes = std::max<int64_t>(0, raw - 2 * detection.latex_pairs);
    return written;
}

namespace {

OutputPlan planFor(const char* path, const struct stat& source_status, const mt* table, const Detection& detection,
                   const RunConfig& config) {
    const RunBehaviour& behaviour = behaviourOf(config);
    const Options& options = optionsOf(config);
    OutputPlan plan;
    plan.source = path;
    plan.source_status = source_status;
    // Any naming value but 0 means a new file, which never touches the source.
    plan.target = path;
    if (!config.output_path.empty()) plan.target = config.output_path;
    else if (options.r_modus == 0) plan.backup = plan.target + "-BAK";
    else plan.target += table[0].suffix();
    plan.keep_date = config.keep_date;
    plan.replace_backup = config.replace_backup;
    if (behaviour.types_html && options.pop_ind == kModeHtml && detection.ostyle == kCharsetUtf8)
        plan.file_type = "text/html";
    plan.attribute_echo = behaviour.echoes_attributes ? &config.diag : nullptr;
    plan.before_rename = config.before_rename;
    return plan;
}

// What the run says of the output before it is written.
void announceOutput(const OutputPlan& plan, const RunConfig& config) {
    ConversionHost& host = hostOf(config);
    if (behaviourOf(config).prints_file_lines) config.diag.print(" \nNeue Datei:'%s' \n", plan.target.c_str());
    config.diag.print("\n");
    host.SetFileName(plan.target.c_str());
    host.ResetStatus();
}

std::string writeFailure(const DescriptorSink& sink) {
    return sink.error() != 0 ? std::string("write failed: ") + std::strerror(sink.error())
                             : std::string("not enough memory to convert it");
}

RunResult placed(Placement placement, const OutputPlan& plan, const Detection& detection, int64_t raw_bytes,
                 const RunConfig& config) {
    hostOf(config).ResetStatus();
    for (const std::string& warning : placement.warnings)
        config.diag.print("\n warning: %s: '%s'\n", warning.c_str(), plan.target.c_str());
    RunResult result;
    result.detection = detection;
    result.raw_bytes = raw_bytes;
    result.ok = placement.ok;
    result.output = plan.target;
    if (placement.source_is_backup) result.backup = plan.backup;
    result.backup_in_the_way = placement.backup_in_the_way;
    result.error = std::move(placement.error);
    result.warnings = std::move(placement.warnings);
    return result;
}

RunResult toNFile(const char* data, int64_t len, const char* path, const Detection& detection, const RunConfig& config,
                  LoadedFile* source) {
    const RunBehaviour& behaviour = behaviourOf(config);
    const Diagnostics& diag = config.diag;
    struct stat source_status {};
    if (source != nullptr) {
        source_status = source->status();
    } else if (::stat(path, &source_status) != 0) {
        diag.print("\n\tBFile error: '%s' %s\n", path, std::strerror(errno));
        RunResult result;
        result.detection = detection;
        result.error = std::string("cannot stat: ") + std::strerror(errno);
        return result;
    }

    Table table;
    BuildTable(table, detection, config);
    const OutputPlan plan = planFor(path, source_status, table, detection, config);
    announceOutput(plan, config);

    int64_t raw_bytes = 0;
    Placement placement = PutInPlace(
        plan,
        [&](int fd) -> std::string {
            DescriptorSink sink(fd);
            // The loaded text is read once; its pages go as soon as they are converted.
            ConvertedPart letGo;
            if (source != nullptr) letGo = [source](int64_t from, int64_t to) { source->letGoOf(from, to); };
            bool written = WriteConverted(data, len, table, detection, config,
                                          behaviour.shows_status ? config.host : nullptr, sink, raw_bytes, letGo);
            diag.print("%s", behaviour.after_conversion);
            if (!written) return writeFailure(sink);
            if (source != nullptr && source->damaged()) return "the source changed while it was converted";
            return {};
        },
        diag);
    return placed(std::move(placement), plan, detection, raw_bytes, config);
}

// Diagnostic lines held back until release(), then written out in order and
// from then on passed straight through; never released, they are dropped.
class HeldLines {
public:
    explicit HeldLines(const Diagnostics& to) : to_(to) {
        if (to.stream() == nullptr) return;
        cookie_io_functions_t io{};
        io.write = [](void* self, const char* bytes, std::size_t count) -> ssize_t {
            static_cast<HeldLines*>(self)->take(bytes, count);
            return static_cast<ssize_t>(count);
        };
        stream_ = fopencookie(this, "w", io);
        if (stream_ != nullptr) std::setvbuf(stream_, nullptr, _IONBF, 0);
    }
    ~HeldLines() {
        if (stream_ != nullptr) std::fclose(stream_);
    }
    HeldLines(const HeldLines&) = delete;
    HeldLines& operator=(const HeldLines&) = delete;

    // Without a stream of its own the lines go straight out.
    Diagnostics diagnostics() const { return stream_ != nullptr ? Diagnostics(stream_) : to_; }
    void release() {
        released_ = true;
        to_.write(held_.data(), held_.size());
        held_.clear();
    }

private:
    void take(const char* bytes, std::size_t count) {
        if (released_) to_.write(bytes, count);
        else held_.append(bytes, count);
    }

    Diagnostics to_;
    std::FILE* stream_ = nullptr;
    std::string held_;
    bool released_ = false;
};

// The calls to a host held back until release(), then made in order and
// from then on passed straight on; never released, they are dropped.
class HeldHost : public ConversionHost {
public:
    explicit HeldHost(ConversionHost& to) : to_(to) {}
    void StyUpd(const char* text) override {
        hold([this, kept = std::string(text)] { to_.StyUpd(kept.c_str()); });
    }
    void StatUpd(int64_t len, int64_t pos) override {
        hold([this, len, pos] { to_.StatUpd(len, pos); });
    }
    void SetFileName(const char* name) override {
        hold([this, kept = std::string(name)] { to_.SetFileName(kept.c_str()); });
    }
    void ResetStatus() override {
        hold([this] { to_.ResetStatus(); });
    }
    void release() {
        released_ = true;
        for (const auto& call : held_) call();
        held_.clear();
    }

private:
    void hold(std::function<void()> call) {
        if (released_) call();
        else held_.push_back(std::move(call));
    }

    ConversionHost& to_;
    std::vector<std::function<void()>> held_;
    bool released_ = false;
};

// Asks before each part is written whether the writing goes on.
class CheckedSink : public ByteSink {
public:
    CheckedSink(ByteSink& to, std::function<bool()> goOn) : to_(to), goOn_(std::move(goOn)) {}
    bool put(const char* bytes, std::size_t count) override { return goOn_() && to_.put(bytes, count); }

private:
    ByteSink& to_;
    std::function<bool()> goOn_;
};

// How much of a text its guess is taken from, and how long a text must be
// to be written through the table of its guess while the rest is detected.
constexpr int64_t kGuessLength = int64_t{1} << 20;
constexpr int64_t kWrittenWhileDetected = int64_t{4} << 20;

// Prints the decision and, where the run asks for it, rewrites the LaTeX pairs.
Detection told(Detection detection, char* data, int64_t len, const RunConfig& config) {
    if (behaviourOf(config).prints_detection) PrintDetection(detection, config.diag);
    if (RewritesLatex(detection, config)) {
        detection.latex_pairs = static_cast<int64_t>(RewriteLatex(data, static_cast<std::size_t>(len)));
        config.diag.print("\n RAM wegen Latex gemapt..");
    }
    return detection;
}

// The output is written through the table that the text's first part gets,
// while the helpers detect the rest, and what the run prints and shows is
// held back meanwhile. When the whole text gets the same set and line ends,
// and so the same table, the run says then what it would have said before
// writing, its progress calls so far included, and writes on. Otherwise the
// hidden output is let go and the run starts again as if nothing had been
// written.
//
// Without helpers the conversion itself scans the text as it goes, and the
// decision comes at its end. A run that starts again then costs a whole
// conversion, so this is left to a first part with the marks of an 8-bit set.
RunResult convertWhileDetecting(LoadedFile& file, const char* path, const RunConfig& config) {
    const RunBehaviour& behaviour = behaviourOf(config);
    char* data = file.data();
    const int64_t len = file.size();
    const auto* text = reinterpret_cast<const unsigned char*>(data);

    TextDecision detection;
    detection.extend(text, static_cast<std::size_t>(kGuessLength));
    const Detection guess = DecisionWithGivenSet(detection, text, config, false);
    // What the table says, the output's placing and the progress: each held
    // until what comes before it in a run that detects first has been said.
    HeldLines tableLines(config.diag), placingLines(config.diag);
    HeldHost tableCalls(hostOf(config)), progress(hostOf(config));
    RunConfig held = config;
    held.diag = tableLines.diagnostics();
    held.host = &tableCalls;
    Table table;
    BuildTable(table, guess, held);
    const bool oneCore = Workers::Shared().helpers() == 0;
    // The LaTeX pairs are rewritten before anything is converted.
    if (RewritesLatex(guess, config) || (oneCore && !NeedsUtf8Check(guess))) {
        const Detection whole = AnalyseLoaded(data, len, config, &detection);
        return toNFile(data, len, path, whole, config, &file);
    }
    if (!oneCore) detection.extendMeanwhile(text, static_cast<std::size_t>(len));

    const OutputPlan plan = planFor(path, file.status(), table, guess, config);
    enum class Decided { kNotYet, kSame, kOther } decided = Decided::kNotYet;
    Detection whole;
    auto decide = [&] {
        whole = DecisionWithGivenSet(detection, text, config, true);
        if (whole.ostyle != guess.ostyle || whole.fstyle != guess.fstyle || RewritesLatex(whole, config)) {
            decided = Decided::kOther;
            return;
        }
        decided = Decided::kSame;
        told(whole, data, len, config);
        tableLines.release();
        tableCalls.release();
        announceOutput(plan, config);
        placingLines.release();
        progress.release();
    };

    int64_t raw_bytes = 0;
    Placement placement = PutInPlace(
        plan,
        [&](int fd) -> std::string {
            DescriptorSink out(fd);
            CheckedSink sink(out, [&] {
                if (decided == Decided::kNotYet && !oneCore && !detection.scanning()) decide();
                return decided != Decided::kOther;
            });
            const ConvertedPart letGo = [&file](int64_t from, int64_t to) { file.letGoOf(from, to); };
            ByteMarks scan;
            const bool written =
                WriteConverted(data, len, table, guess, config, behaviour.shows_status ? &progress : nullptr, sink,
                               raw_bytes, letGo, oneCore ? &scan : nullptr);
            // A conversion that stopped early scanned only part of the text.
            if (oneCore && written) detection.takeMarks(scan, static_cast<std::size_t>(len));
            else if (oneCore) detection.extend(text, static_cast<std::size_t>(len));
            if (decided == Decided::kNotYet) decide();
            if (decided == Decided::kOther) return "decided otherwise";
            config.diag.print("%s", behaviour.after_conversion);
            if (!written) return writeFailure(out);
            if (file.damaged()) return "the source changed while it was converted";
            return {};
        },
        placingLines.diagnostics());
    // A refused output is reported once the decision is known.
    if (decided == Decided::kNotYet) decide();
    if (decided == Decided::kOther) {
        const Detection redone = told(whole, data, len, config);
        return toNFile(data, len, path, redone, config, &file);
    }
    const bool kept = placement.ok;
    RunResult result = placed(std::move(placement), plan, whole, raw_bytes, config);
    result.written_while_detecting = kept;
    return result;
}

}  // namespace

int32_t ModeOf(const RunConfig& config) { return optionsOf(config).pop_ind; }

void ApplyGivenSet(Detection& detection, const RunConfig& config) {
    if (config.from_set < kCharsetNone || config.from_set > kCharsetLatex) return;
    detection.ostyle = config.from_set;
    detection.utf8_check_decided = false;
}

bool RewritesLatex(const Detection& detection, const RunConfig& config) {
    const bool given = config.from_set >= kCharsetNone && config.from_set <= kCharsetLatex;
    return detection.ostyle == kCharsetLatex && (ModeOf(config) == kModeLatex || given);
}

Detection DecisionWithGivenSet(TextDecision& detection, const unsigned char* text, const RunConfig& config,
                               bool complete) {
    Detection d = detection.result(text, ModeOf(config), complete);
    ApplyGivenSet(d, config);
    return d;
}

Detection AnalyseLoaded(char* data, int64_t len, const RunConfig& config, TextDecision* scanned) {
    const auto* text = reinterpret_cast<const unsigned char*>(data);
    TextDecision whole;
    TextDecision& detection_so_far = scanned != nullptr ? *scanned : whole;
    detection_so_far.extend(text, static_cast<std::size_t>(len));
    return told(DecisionWithGivenSet(detection_so_far, text, config, true), data, len, config);
}

RunResult AlyBFile(const char* path, const RunConfig& config) {
    const Diagnostics& diag = config.diag;
    if (behaviourOf(config).prints_file_lines) diag.print("\n **AlyFile()'%s' ** ", path);

    LoadedFile file;
    if (!file.load(path)) {
        diag.print("\n\tBFile error: '%s' %s\n", path, file.error().c_str());
        RunResult result;
        result.error = file.error();
        return result;
    }
    diag.print("\t");

    // Without helpers the progress would be held until the conversion ends,
    // so a run that shows it detects first.
    const bool showsProgress = behaviourOf(config).shows_status && config.host != nullptr;
    if (config.write_while_detecting && file.size() >= kWrittenWhileDetected &&
        (Workers::Shared().helpers() > 0 || !showsProgress))
        return convertWhileDetecting(file, path, config);
    Detection detection = AnalyseLoaded(file.data(), file.size(), config);
    return toNFile(file.data(), file.size(), path, detection, config, &file);
}

}  // namespace glyfto
