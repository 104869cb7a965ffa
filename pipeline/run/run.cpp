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

#include "core/shown_name.h"
#include "pipeline/detect/print.h"
#include "pipeline/load/loaded_file.h"
#include "pipeline/place/output.h"
#include "pipeline/run/held_output.h"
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
        case kCharsetCp1252: return {"--CP1252--", &mt::SetCp1252};
        case kCharsetLatin9: return {"--Latin-9--", &mt::SetLatin9};
        case kCharsetCp850: return {"--CP850--", &mt::SetCp850};
        case kCharsetMacRoman: return {"--MacRoman--", &mt::SetMacRoman};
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

// Hands on what it takes and keeps its digest; without a sink to hand on to
// it only digests.
class DigestingSink : public ByteSink {
public:
    explicit DigestingSink(ContentDigest& digest, ByteSink* to = nullptr) : digest_(digest), to_(to) {}
    bool put(const char* bytes, std::size_t count) override {
        if (to_ != nullptr && !to_->put(bytes, count)) return false;
        digest_.feed(bytes, count);
        return true;
    }

private:
    ContentDigest& digest_;
    ByteSink* to_;
};

// written: what the run's content writer digests into.
OutputPlan planFor(const char* path, const struct stat& source_status, const mt* table, const Detection& detection,
                   const RunConfig& config, const ContentDigest* written) {
    const RunBehaviour& behaviour = behaviourOf(config);
    const Options& options = optionsOf(config);
    OutputPlan plan;
    plan.source = path;
    plan.source_status = source_status;
    OutputNames names = NamesOf(path, table, config);
    plan.target = std::move(names.output);
    plan.backup = std::move(names.backup);
    plan.keep_date = config.keep_date;
    plan.replace_backup = config.replace_backup;
    if (behaviour.types_html && options.pop_ind == kModeHtml && detection.ostyle == kCharsetUtf8)
        plan.file_type = "text/html";
    plan.attribute_echo = behaviour.echoes_attributes ? &config.diag : nullptr;
    plan.before_rename = config.before_rename;
    plan.written = written;
    return plan;
}

// What the run says of the output before it is written.
void announceOutput(const OutputPlan& plan, const RunConfig& config, const Diagnostics& diag) {
    if (behaviourOf(config).prints_file_lines) diag.print(" \nNeue Datei:'%s' \n", ShownInQuotes(plan.target).c_str());
    diag.print("\n");
}

std::string writeFailure(const DescriptorSink& sink) {
    return sink.error() != 0 ? std::string("write failed: ") + std::strerror(sink.error())
                             : std::string("not enough memory to convert it");
}

// What the run says once the result is in place: the status goes back,
// and what the output lacks is told.
void reportPlacement(const Placement& placement, const OutputPlan& plan, const RunConfig& config) {
    hostOf(config).ResetStatus();
    for (const std::string& warning : placement.warnings)
        config.diag.print("\n warning: %s: '%s'\n", warning.c_str(), ShownInQuotes(plan.target).c_str());
}

RunResult resultOf(Placement placement, const OutputPlan& plan, const Detection& detection, int64_t raw_bytes,
                   const RunConfig& config) {
    RunResult result;
    result.detection = detection;
    result.raw_bytes = raw_bytes;
    result.misread = LooksMisread(detection, raw_bytes, config);
    result.ok = placement.ok;
    result.output = plan.target;
    if (placement.source_is_backup) result.backup = plan.backup;
    result.backup_in_the_way = placement.backup_in_the_way;
    result.error = std::move(placement.error);
    result.warnings = std::move(placement.warnings);
    return result;
}

// How a run learns the set of a text: it scans the first guess_from bytes
// and guesses from them. The rest, if any, is scanned while the output is
// written through the table of the guess, on the helpers or by the
// conversion's own loop; the output is kept when the whole text gets the same
// set and line ends, and written again with the decision otherwise. A text
// scanned whole first is a guess that is the decision.
enum class RestOfScan { kNone, kOnHelpers, kInTheLoop };
struct Scanning {
    int64_t guess_from;
    RestOfScan rest;
};

// The guess is taken from this much of a text, and a text must be this long
// to be written before it has been scanned whole.
constexpr int64_t kGuessLength = int64_t{1} << 20;
constexpr int64_t kWrittenWhileScanned = int64_t{4} << 20;

Scanning scanningFor(int64_t len, const RunConfig& config) {
    const bool helpers = Workers::Shared().helpers() > 0;
    // Without helpers the progress would be held until the conversion ends,
    // so a run that shows it scans first.
    const bool showsProgress = behaviourOf(config).shows_status && config.host != nullptr;
    if (!config.write_while_detecting || len < kWrittenWhileScanned || (!helpers && showsProgress))
        return {len, RestOfScan::kNone};
    return {kGuessLength, helpers ? RestOfScan::kOnHelpers : RestOfScan::kInTheLoop};
}

// Prints the decision on the whole text and, where the run asks for it,
// rewrites the LaTeX pairs, which happens before anything is converted.
Detection printAndRewriteLatex(Detection detection, char* data, int64_t len, const RunConfig& config) {
    if (behaviourOf(config).prints_detection) PrintDetection(detection, config.diag);
    if (RewritesLatex(detection, config)) {
        detection.latex_pairs = static_cast<int64_t>(RewriteLatex(data, static_cast<std::size_t>(len)));
        config.diag.print("\n RAM wegen Latex gemapt..");
    }
    return detection;
}

// Whether the set a run writes with is the decision on the whole text.
class GuessCheck {
public:
    // A decision on the whole text: nothing to confirm.
    explicit GuessCheck(const Detection& known) : guess_(known), whole_(known), state_(State::kSame) {}
    GuessCheck(TextDecision& decision, const unsigned char* text, int64_t len, const Detection& guess, RestOfScan rest,
               const RunConfig& config)
        : decision_(&decision), text_(text), len_(len), guess_(guess), rest_(rest), config_(&config) {}

    bool known() const { return decision_ == nullptr; }
    bool marksInTheLoop() const { return rest_ == RestOfScan::kInTheLoop; }
    // Decides as soon as the scan on the helpers has ended, before each part
    // of the output is written; false once the guess is found wrong.
    bool holdsSoFar() {
        if (state_ == State::kNotYet && rest_ == RestOfScan::kOnHelpers && !decision_->scanning()) decide();
        return state_ != State::kOther;
    }
    // Decides on the whole text once the output is written: with the marks
    // the conversion's loop gathered, or, when it stopped early or never
    // began, by scanning what it did not reach.
    void finish(const ByteMarks* loopMarks) {
        if (state_ != State::kNotYet) return;
        if (loopMarks != nullptr) decision_->takeMarks(*loopMarks, static_cast<std::size_t>(len_));
        else decision_->extend(text_, static_cast<std::size_t>(len_));
        decide();
    }
    bool confirmed() const { return state_ == State::kSame; }
    const Detection& whole() const { return whole_; }

private:
    enum class State { kNotYet, kSame, kOther };
    void decide() {
        whole_ = DecisionWithGivenSet(*decision_, text_, *config_, true);
        state_ = GuessHolds(guess_, whole_, *config_) ? State::kSame : State::kOther;
    }

    TextDecision* decision_ = nullptr;
    const unsigned char* text_ = nullptr;
    int64_t len_ = 0;
    Detection guess_;
    Detection whole_;
    RestOfScan rest_ = RestOfScan::kNone;
    const RunConfig* config_ = nullptr;
    State state_ = State::kNotYet;
};

// Asks before each part is written whether the writing goes on.
class CheckedSink : public ByteSink {
public:
    CheckedSink(ByteSink& to, GuessCheck& check) : to_(to), check_(check) {}
    bool put(const char* bytes, std::size_t count) override { return check_.holdsSoFar() && to_.put(bytes, count); }

private:
    ByteSink& to_;
    GuessCheck& check_;
};

// The conversion run of one loaded file with a set that check confirms:
// builds the table, names the output, writes it and puts it in place. While
// the set is a guess, what the run says and shows is held back; once the
// whole text is decided the run prints the decision and then what it held.
// A guess found wrong leaves nothing: the caller runs again with the decision.
RunResult toNFile(LoadedFile& file, const char* path, const Detection& detection, const RunConfig& config,
                  GuessCheck& check) {
    const RunBehaviour& behaviour = behaviourOf(config);
    char* data = file.data();
    const int64_t len = file.size();
    const bool known = check.known();
    HeldLines tableLines(config.diag, known), placingLines(config.diag, known);
    HeldHost calls(hostOf(config), [&check] { return check.confirmed(); });
    RunConfig held = config;
    held.diag = tableLines.diagnostics();
    held.host = &calls;

    Table table;
    BuildTable(table, detection, held);
    ContentDigest digest;
    OutputPlan plan = planFor(path, file.status(), table, detection, config, &digest);
    // In backup mode the rename is told when it happens, once the output is
    // written; what the run says of the output's opening and writing comes
    // after that line, in the order of a run that renames first.
    const bool backup = !plan.backup.empty();
    HeldLines opening(config.diag, known && !backup), writing(config.diag, known && !backup);
    const Diagnostics placingDiag = placingLines.diagnostics();
    const Diagnostics writingDiag = backup ? writing.diagnostics() : placingDiag;
    if (plan.attribute_echo != nullptr) plan.attribute_echo = &writingDiag;
    announceOutput(plan, config, opening.diagnostics());
    calls.SetFileName(plan.target.c_str());
    calls.ResetStatus();

    int64_t raw_bytes = 0;
    Placement placement = PutInPlace(
        plan,
        [&](int fd) -> std::string {
            DescriptorSink out(fd);
            // Only a result that replaced its source can be restored, so only
            // there does its record hold what was written; elsewhere it only
            // marks the file as a result, and digesting would cost a pass.
            DigestingSink digesting(digest, &out);
            CheckedSink sink(backup ? static_cast<ByteSink&>(digesting) : out, check);
            // The loaded text is read once; its pages go as soon as they are converted.
            const ConvertedPart letGo = [&file](int64_t from, int64_t to) { file.letGoOf(from, to); };
            ByteMarks marks;
            const bool written =
                WriteConverted(data, len, table, detection, config, behaviour.shows_status ? &calls : nullptr, sink,
                               raw_bytes, letGo, check.marksInTheLoop() ? &marks : nullptr);
            // A conversion that stopped early marked only part of the text.
            check.finish(written && check.marksInTheLoop() ? &marks : nullptr);
            if (!check.confirmed()) return "decided otherwise";
            writingDiag.print("%s", behaviour.after_conversion);
            if (!written) return writeFailure(out);
            if (file.damaged()) return "the source changed while it was converted";
            return {};
        },
        placingDiag);
    // A refused output is reported once the decision is known.
    check.finish(nullptr);
    if (!check.confirmed()) return {};
    if (!known) {
        printAndRewriteLatex(check.whole(), data, len, config);
        tableLines.release();
    }
    if (backup) placingLines.release();
    opening.release();
    writing.release();
    placingLines.release();
    calls.catchUp();
    reportPlacement(placement, plan, config);
    RunResult result = resultOf(std::move(placement), plan, check.whole(), raw_bytes, config);
    result.written_while_detecting = result.ok && !known;
    return result;
}

// The one route of every file: scan what the route asks for, write through
// the table of the guess, confirm it or run again with the decision.
RunResult convertLoadedFile(LoadedFile& file, const char* path, const RunConfig& config) {
    char* data = file.data();
    const int64_t len = file.size();
    const auto* text = reinterpret_cast<const unsigned char*>(data);
    Scanning scanning = scanningFor(len, config);

    TextDecision decision;
    decision.extend(text, static_cast<std::size_t>(scanning.guess_from));
    Detection guess = DecisionWithGivenSet(decision, text, config, scanning.rest == RestOfScan::kNone);
    // The LaTeX pairs are rewritten before anything is converted. On one core
    // a run that starts again costs a whole conversion, so only a first part
    // with the marks of an 8-bit set is written ahead.
    if (scanning.rest != RestOfScan::kNone &&
        (RewritesLatex(guess, config) || (scanning.rest == RestOfScan::kInTheLoop && !NeedsUtf8Check(guess)))) {
        scanning = {len, RestOfScan::kNone};
        decision.extend(text, static_cast<std::size_t>(len));
        guess = DecisionWithGivenSet(decision, text, config, true);
    }
    if (scanning.rest == RestOfScan::kNone) {
        GuessCheck known(printAndRewriteLatex(guess, data, len, config));
        return toNFile(file, path, known.whole(), config, known);
    }

    if (scanning.rest == RestOfScan::kOnHelpers) decision.extendMeanwhile(text, static_cast<std::size_t>(len));
    GuessCheck check(decision, text, len, guess, scanning.rest, config);
    RunResult result = toNFile(file, path, guess, config, check);
    if (check.confirmed()) return result;
    GuessCheck known(printAndRewriteLatex(check.whole(), data, len, config));
    return toNFile(file, path, known.whole(), config, known);
}

}  // namespace

int32_t ModeOf(const RunConfig& config) { return optionsOf(config).pop_ind; }

OutputNames NamesOf(const char* path, const mt* table, const RunConfig& config) {
    OutputNames names;
    names.output = path;
    // Any naming value but 0 means a new file, which never touches the source.
    if (!config.output_path.empty()) names.output = config.output_path;
    else if (optionsOf(config).r_modus == 0) names.backup = names.output + "-BAK";
    else names.output += table[0].suffix();
    return names;
}

bool DigestOfConversion(const char* path, const RunConfig& config, ContentDigest& digest, std::string& error) {
    LoadedFile file;
    if (!file.load(path)) {
        error = file.error();
        return false;
    }
    const Detection detection = AnalyseLoaded(file.data(), file.size(), config);
    Table table;
    BuildTable(table, detection, config);
    DigestingSink sink(digest);
    int64_t raw_bytes = 0;
    if (!WriteConverted(file.data(), file.size(), table, detection, config, nullptr, sink, raw_bytes)) {
        error = "not enough memory to convert it";
        return false;
    }
    if (file.damaged()) {
        error = "it changed while it was read";
        return false;
    }
    return true;
}

namespace {

bool setGiven(const RunConfig& config) { return config.from_set >= kCharsetNone && config.from_set <= kCharsetLast; }

}  // namespace

void ApplyGivenSet(Detection& detection, const RunConfig& config) {
    if (!setGiven(config)) return;
    // What the detection found out about its own decision says nothing of the set given.
    const Detection detected = detection;
    detection = Detection();
    detection.ostyle = config.from_set;
    detection.fstyle = detected.fstyle;
    detection.scores = detected.scores;
}

int64_t LooksMisread(const Detection& detection, int64_t raw_bytes, const RunConfig& config) {
    const int32_t mode = ModeOf(config);
    if (mode < 0 || mode > 49) return 0;
    return raw_bytes + detection.misread + detection.invalid_utf8;
}

std::string MisreadWarning(int64_t misread) {
    if (misread <= 0) return {};
    return std::to_string(misread) + (misread == 1 ? " character looks" : " characters look") + " misread; try --from";
}

bool RewritesLatex(const Detection& detection, const RunConfig& config) {
    const bool given = setGiven(config);
    return detection.ostyle == kCharsetLatex && (ModeOf(config) == kModeLatex || given);
}

bool GuessHolds(const Detection& guess, const Detection& whole, const RunConfig& config) {
    return whole.ostyle == guess.ostyle && whole.fstyle == guess.fstyle && !RewritesLatex(whole, config);
}

Detection DecisionWithGivenSet(TextDecision& detection, const unsigned char* text, const RunConfig& config,
                               bool complete) {
    Detection d = detection.result(text, ModeOf(config), complete);
    ApplyGivenSet(d, config);
    // What looks misread depends on the result, not on who chose the set.
    if (d.ostyle >= kCharsetTos && d.ostyle <= kCharsetAnsi && setGiven(config))
        d.misread = LooksMisread(detection.letters(text), d.ostyle - kCharsetTos);
    return d;
}

Detection AnalyseLoaded(char* data, int64_t len, const RunConfig& config, TextDecision* scanned) {
    const auto* text = reinterpret_cast<const unsigned char*>(data);
    TextDecision whole;
    TextDecision& decision = scanned != nullptr ? *scanned : whole;
    decision.extend(text, static_cast<std::size_t>(len));
    return printAndRewriteLatex(DecisionWithGivenSet(decision, text, config, true), data, len, config);
}

RunResult AlyBFile(const char* path, const RunConfig& config) {
    const Diagnostics& diag = config.diag;
    if (behaviourOf(config).prints_file_lines) diag.print("\n **AlyFile()'%s' ** ", ShownInQuotes(path).c_str());

    LoadedFile file;
    if (!file.load(path)) {
        diag.print("\n\tBFile error: '%s' %s\n", ShownInQuotes(path).c_str(), file.error().c_str());
        RunResult result;
        result.error = file.error();
        return result;
    }
    diag.print("\t");
    return convertLoadedFile(file, path, config);
}

std::string BackupInTheWayNote(const std::string& file) {
    return "not converted: " + file + "-BAK is already there (perhaps the original); move it away to convert again";
}

}  // namespace glyfto
