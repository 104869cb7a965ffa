/*
 * Takes a text from its file to its converted output. The file is loaded, its character set and
 * newline style are detected, a conversion table is built from that, and the converted bytes go
 * through a writer callback into the placement step, which gives the result its name. A caller
 * that already holds the bytes and a detection can enter after the analysis. Differences between
 * the desktop program and the add-on are read from one constant record per deliverable, and the
 * detection carries the LaTeX pair count from the analysis to the byte count at the end.
 */
#include "pipeline/run.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pipeline/load.h"
#include "pipeline/output.h"

namespace glyfto {

namespace {

// Used when the configuration names no host, so that the status calls need no null check.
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
constexpr RunBehaviour kDesktopRun{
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
    return config.deliverable == Deliverable::kAddon ? kAddonRun : kDesktopRun;
}

// Fixed options win over the caller's, so config.options has no effect for the add-on. The
// caller's come next, and default ones serve when there are none.
const Options& optionsOf(const RunConfig& config) {
    static const Options defaults;
    if (const Options* fixed = behaviourOf(config).fixed_options) return *fixed;
    return config.options != nullptr ? *config.options : defaults;
}

// What BuildTable does for one detected set: the status text to show and the table method to call,
// null when the set has none.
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

// Fills the table for one detection. Modes 0 to 49 import: the detected set picks the preset, so
// mode 0 with kCharsetTos calls SetTos. Any other mode goes to the export stage's filter. The
// table is cleared first and the newline style set before either choice.
void BuildTable(mt* table, const Detection& detection, const RunConfig& config) {
    const RunBehaviour& behaviour = behaviourOf(config);
    const Options& options = optionsOf(config);
    const Diagnostics tableDiag = behaviour.table_speaks ? config.diag : Diagnostics();
    // Null for the add-on even when the caller supplies an export stage; both uses below check for
    // it.
    const ExportStage* exports = behaviour.has_exports ? config.exports : nullptr;

    table->Clear(options, tableDiag);
    table->SetNewline(detection.fstyle);

    const int32_t mode = options.pop_ind;
    if (mode >= 0 && mode <= 49) {
        const ImportStep step = importStepFor(detection.ostyle);
        if (behaviour.shows_status) hostOf(config).StyUpd(step.status);
        // UTF-8 has no import preset; it goes to the export stage if there is one, and otherwise
        // the table stays as the two calls above left it.
        if (step.preset != nullptr) (table->*step.preset)();
        else if (detection.ostyle == kCharsetUtf8 && exports != nullptr) exports->utf8_export(table, mode);
        return;
    }
    if (exports != nullptr) exports->mode_filter(table, mode, config.diag, config.free_table_path);
}

// Converts the bytes into the sink and reports the raw bytes, which is set even when the
// conversion fails. The two bytes per rewritten LaTeX pair are taken off and the result stops at
// zero: 10 counted with 3 pairs gives 4, and 5 with 3 pairs gives 0.
bool WriteConverted(const char* data, int64_t len, const mt* table, const Detection& detection, const RunConfig& config,
                    ConversionHost* host, ByteSink& sink, int64_t& raw_bytes, const ConvertedPart& converted) {
    const Options& options = optionsOf(config);
    // Raw bytes are counted only where BuildTable takes the import path with a set other than
    // UTF-8; elsewhere raw stays 0 and so does the result.
    const bool counts = options.pop_ind >= 0 && options.pop_ind <= 49 && detection.ostyle != kCharsetUtf8;
    int64_t raw = 0;
    bool written = ConvertBytes(reinterpret_cast<const unsigned char*>(data), len, table, options.nyl_mod, host, sink,
                                counts ? &raw : nullptr, converted);
    // The LaTeX rewriting made two of them out of every pair.
    raw_bytes = std::max<int64_t>(0, raw - 2 * detection.latex_pairs);
    return written;
}

namespace {

// Shared end of both entry points. A null source means that the caller owns the bytes: the status
// then comes from the path, no pages are let go, and there is no check for damage.
RunResult convertLoaded(const char* data, int64_t len, const char* path, const Detection& detection,
                        const RunConfig& config, LoadedFile* source) {
    const RunBehaviour& behaviour = behaviourOf(config);
    const Diagnostics& diag = config.diag;
    ConversionHost& host = hostOf(config);
    const Options& options = optionsOf(config);
    RunResult result;
    result.detection = detection;

    OutputPlan plan;
    plan.source = path;
    if (source != nullptr) {
        // The status from loading describes the file the bytes came from; a new stat could see
        // another file put under that name since.
        plan.source_status = source->status();
    } else if (::stat(path, &plan.source_status) != 0) {
        diag.print("\n\tBFile error: '%s' %s\n", path, std::strerror(errno));
        result.error = std::string("cannot stat: ") + std::strerror(errno);
        return result;
    }

    Table table;
    BuildTable(table, detection, config);

    // Any naming value but 0 means a new file, which never touches the source.
    plan.target = path;
    // An explicit output path comes first and leaves plan.backup empty, so the source keeps its
    // name. For "a.txt" without one, r_modus 0 gives the target "a.txt" and the backup
    // "a.txt-BAK"; any other value appends the table's suffix to "a.txt".
    if (!config.output_path.empty()) plan.target = config.output_path;
    else if (options.r_modus == 0) plan.backup = plan.target + "-BAK";
    else plan.target += table[0].suffix();
    plan.keep_date = config.keep_date;
    plan.replace_backup = config.replace_backup;
    if (behaviour.types_html && options.pop_ind == kModeHtml && detection.ostyle == kCharsetUtf8)
        plan.file_type = "text/html";
    plan.attribute_echo = behaviour.echoes_attributes ? &diag : nullptr;
    plan.before_rename = config.before_rename;

    if (behaviour.prints_file_lines) diag.print(" \nNeue Datei:'%s' \n", plan.target.c_str());
    diag.print("\n");
    host.SetFileName(plan.target.c_str());
    host.ResetStatus();

    // The lambda captures by reference, which holds because PutInPlace returns the finished
    // placement before these locals go. A non-empty text from it means failure, and then no name
    // has been changed.
    Placement placement = PutInPlace(
        plan,
        [&](int fd) -> std::string {
            DescriptorSink sink(fd);
            // The loaded text is read once; its pages go as soon as they are converted.
            ConvertedPart letGo;
            if (source != nullptr) letGo = [source](int64_t from, int64_t to) { source->letGoOf(from, to); };
            bool written =
                WriteConverted(data, len, table, detection, config, behaviour.shows_status ? config.host : nullptr,
                               sink, result.raw_bytes, letGo);
            diag.print("%s", behaviour.after_conversion);
            // An error number in the sink means that writing failed; a failure without one is
            // reported as lack of memory.
            if (!written)
                return sink.error() != 0 ? std::string("write failed: ") + std::strerror(sink.error())
                                         : std::string("not enough memory to convert it");
            // Asked only after the whole text has been read, since damage can show up during the
            // conversion. Returning an error here still stops the result before it takes its name.
            if (source != nullptr && source->damaged()) return "the source changed while it was converted";
            return {};
        },
        diag);
    host.ResetStatus();

    // Must come before the warnings are moved into the result below.
    for (const std::string& warning : placement.warnings)
        diag.print("\n warning: %s: '%s'\n", warning.c_str(), plan.target.c_str());
    result.ok = placement.ok;
    // Names the intended target even when ok is false, so a caller must look at ok before taking
    // it as a written file.
    result.output = plan.target;
    // Follows what really happened, not the plan: the backup name is reported only if the source
    // is under it now.
    if (placement.source_is_backup) result.backup = plan.backup;
    result.backup_in_the_way = placement.backup_in_the_way;
    result.error = std::move(placement.error);
    result.warnings = std::move(placement.warnings);
    return result;
}

}  // namespace

// Entry for bytes that are already loaded and analysed. They must have been through any LaTeX
// rewriting that the detection's pair count speaks of, since none is done here.
RunResult toNFile(const char* data, int64_t len, const char* path, const Detection& detection,
                  const RunConfig& config) {
    return convertLoaded(data, len, path, detection, config, nullptr);
}

int32_t ModeOf(const RunConfig& config) { return optionsOf(config).pop_ind; }

// A value outside the range from kCharsetNone to kCharsetLatex means that no set was given, and
// the detection stays as it is. kCharsetNone itself lies inside and so replaces the detected set.
void ApplyGivenSet(Detection& detection, const RunConfig& config) {
    if (config.from_set < kCharsetNone || config.from_set > kCharsetLatex) return;
    detection.ostyle = config.from_set;
    detection.utf8_check_decided = false;
}

// Expects a detection that ApplyGivenSet has already adjusted: then a given set together with
// ostyle LaTeX means that LaTeX was what the caller gave. LaTeX that was merely detected is
// rewritten only in the LaTeX mode.
bool RewritesLatex(const Detection& detection, const RunConfig& config) {
    const bool given = config.from_set >= kCharsetNone && config.from_set <= kCharsetLatex;
    return detection.ostyle == kCharsetLatex && (ModeOf(config) == kModeLatex || given);
}

// Detects the set and may rewrite data in place, so the buffer must be writable. With scanned, the
// caller's own scan state is extended and keeps the result; otherwise a local one starts afresh.
Detection AnalyseLoaded(char* data, int64_t len, const RunConfig& config, TextDetection* scanned) {
    const auto* text = reinterpret_cast<const unsigned char*>(data);
    TextDetection whole;
    TextDetection& detection_so_far = scanned != nullptr ? *scanned : whole;
    detection_so_far.extend(text, static_cast<std::size_t>(len));
    Detection detection = detection_so_far.result(text, ModeOf(config), true);
    // Before printing and before the LaTeX test, so that both see the set that will be used.
    ApplyGivenSet(detection, config);
    if (behaviourOf(config).prints_detection) PrintDetection(detection, config.diag);
    // Comes last because the scan must see the text as it was loaded. The pair count is kept for
    // WriteConverted, which corrects the raw bytes with it.
    if (RewritesLatex(detection, config)) {
        detection.latex_pairs = static_cast<int64_t>(RewriteLatex(data, static_cast<std::size_t>(len)));
        config.diag.print("\n RAM wegen Latex gemapt..");
    }
    return detection;
}

// The whole run for one path. A file that cannot be loaded ends it with ok false and the loader's
// error, before anything is written.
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

    Detection detection = AnalyseLoaded(file.data(), file.size(), config);
    // Passing the loaded file lets the conversion release pages as it goes and notice a source
    // that changed; file has to live until this returns, since data points into it.
    return convertLoaded(file.data(), file.size(), path, detection, config, &file);
}

}  // namespace glyfto
