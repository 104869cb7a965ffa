// One conversion run: load a file whole, detect its set and line ends, build
// the table for the mode, name the output, write it, copy the attributes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/mt.h"
#include "core/options.h"
#include "pipeline/convert/convert.h"
#include "pipeline/detect/text_decision.h"
#include "pipeline/place/output.h"
#include "presets/export_stage.h"

namespace glyfto {

// kProgram: the desktop program and the command line, which take the user's
// options; kAddon: the file-manager add-on.
enum class Deliverable { kProgram, kAddon };

struct RunConfig {
    // Chooses what the run does differently for the add-on (it prints less,
    // names the attributes it copies, applies import presets only and always
    // keeps a backup): one record per deliverable in run.cpp.
    Deliverable deliverable = Deliverable::kProgram;
    const Options* options = nullptr;  // read when each step reaches it
    Diagnostics diag;                  // the conversion's own diagnostic lines
    ConversionHost* host = nullptr;
    const ExportStage* exports = nullptr;   // null: no export presets or filters
    const char* free_table_path = nullptr;  // the user's table; null: FreeUserTable beside the executable
    // Backup mode: an earlier backup is replaced. When false, a file whose
    // backup name is taken is left as it is and fails.
    bool replace_backup = true;
    // Called just before each rename that puts the result in place; only tests
    // set it, to stand for another program acting at that moment.
    std::function<void(RenameStep)> before_rename;
    // The set to convert from instead of the detected one (a character-set
    // code); line ends are still detected. LaTeX has its pairs rewritten in
    // every mode. -1: detect.
    int32_t from_set = -1;
    // Where the result goes instead of the name the naming rules give; it
    // takes its place as every output does. Empty: the naming rules.
    std::string output_path;
    // The result gets the source's modification time.
    bool keep_date = false;
    // A large text is written through the table of its first part while the
    // rest is still detected; only tests turn it off, to compare.
    bool write_while_detecting = true;
};

struct RunResult {
    bool ok = false;
    Detection detection;
    std::string output;                 // the file written
    std::string backup;                 // backup mode: the source's new name
    std::string error;                  // what went wrong, when not ok
    bool backup_in_the_way = false;     // not converted: the backup name is taken
    std::vector<std::string> warnings;  // what the output lacks although it is in place
    // Input bytes above 7F that reached the output unchanged, counted for text
    // not read as UTF-8 in the modes below 50: the sign of a set misread.
    int64_t raw_bytes = 0;
    // What LooksMisread says of the result.
    int64_t misread = 0;
    // The output was written while the text was still detected, and kept.
    bool written_while_detecting = false;
};

// Loads, detects, converts. Nothing of the user's changes when it fails.
RunResult AlyBFile(const char* path, const RunConfig& config);

// What the add-on and the desktop program tell the user of a file left as it
// was because its backup name is taken (backup_in_the_way); file is its path
// or name.
std::string BackupInTheWayNote(const std::string& file);

// Detects the set and line ends of loaded bytes, prints the scores and, in
// LaTeX mode, rewrites the LaTeX pairs in place. A set given in the config
// takes the place of the detected one. scanned: the detection of a first
// part of the bytes, taken on from there.
Detection AnalyseLoaded(char* data, int64_t len, const RunConfig& config, TextDecision* scanned = nullptr);

// The decision on the text scanned so far, with the set the config gives.
Detection DecisionWithGivenSet(TextDecision& decision, const unsigned char* text, const RunConfig& config,
                               bool complete);

// The mode the run converts in (pop_ind).
int32_t ModeOf(const RunConfig& config);
// Puts the set given in the config, if any, in place of the detected one.
void ApplyGivenSet(Detection& detection, const RunConfig& config);
// The characters of a result in the modes below 50 that look misread: the
// bytes above 7F left as they were (raw_bytes, as WriteConverted counts
// them), bytes not valid UTF-8 passed on as UTF-8, signs or box drawing
// between letters, what a set that reads the text better reads otherwise. A
// valid UTF-8 text, and one whose result reads as text, have none.
int64_t LooksMisread(const Detection& detection, int64_t raw_bytes, const RunConfig& config);
// "12 characters look misread; try --from", as every program says it; empty for none.
std::string MisreadWarning(int64_t misread);
// Whether the run rewrites the text's LaTeX pairs before converting it.
bool RewritesLatex(const Detection& detection, const RunConfig& config);
// Whether the output written through the table of a guess is the output of
// the whole text's decision: the same set and line ends, and no LaTeX pairs
// to rewrite before converting. A file's run and standard input's writing
// ahead keep what they wrote ahead only then.
bool GuessHolds(const Detection& guess, const Detection& whole, const RunConfig& config);

// Resets a 257-entry table and applies the line ends and the preset or filter
// of the mode, with the status text, as every run does.
void BuildTable(mt* table, const Detection& detection, const RunConfig& config);

// Writes loaded bytes through a table built for them, as a run does, and
// counts into raw_bytes what RunResult::raw_bytes holds; with scan, scans
// them on the way as ConvertBytes does.
bool WriteConverted(const char* data, int64_t len, const mt* table, const Detection& detection, const RunConfig& config,
                    ConversionHost* host, ByteSink& sink, int64_t& raw_bytes, const ConvertedPart& converted = {},
                    ByteMarks* scan = nullptr);

// The names a run gives the result of the file at path, converted through
// table, and in backup mode the source.
struct OutputNames {
    std::string output;
    std::string backup;  // empty: the source keeps its name
};
OutputNames NamesOf(const char* path, const mt* table, const RunConfig& config);

// The digest of what a run of the file at path would write, without writing
// it: what a restore compares a FILE without its record with. False, with
// error filled in, when the file cannot be read or converted.
bool DigestOfConversion(const char* path, const RunConfig& config, ContentDigest& digest, std::string& error);

}  // namespace glyfto
