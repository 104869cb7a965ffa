// Whole folder trees: the conversion of every text file under them with a
// report at the end, and the survey of what it would do.
#pragma once

#include "cli/command_line.h"
#include "pipeline/run/run.h"

namespace glyfto::cli {

// -r: converts what the walk takes, several files at a time, and prints the
// report on standard error. The exit status: 1 when any file failed.
int ConvertTrees(const CommandLine& line, const RunConfig& config);

// --detect -r, and --detect --json of the files given: a line (or a JSON
// object) per file on standard output, the same report on standard error,
// nothing written.
int SurveyTrees(const CommandLine& line, const RunConfig& config);

// --restore: each FILE given (or named by its FILE-BAK), and with -r each
// FILE under the folders that has a FILE-BAK, gets its original back.
int RestoreFiles(const CommandLine& line, const RunConfig& config);

}  // namespace glyfto::cli
