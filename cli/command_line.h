// The options of glyfto-convert, parsed without touching any file, so that
// tests can check them without running the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/options.h"

namespace glyfto::cli {

struct CommandLine {
    Options options;  // r_modus 1: a new file beside the source
    bool detect = false;
    bool null_separated = false;  // -0: --detect's fields end with NUL bytes
    bool quiet = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
    bool replace_backup = false;     // -b: replace an earlier FILE-BAK instead of leaving FILE alone
    std::string table;               // -u FILE; empty for the table beside the program
    int32_t from_set = -1;           // -f SET as a character-set code; -1 to detect
    std::string output;              // -o FILE; "-" for standard output; empty for the naming rules
    bool keep_date = false;          // -k: the output gets the source's modification time
    bool recursive = false;          // -r: folders are walked, each file in them taken
    bool json = false;               // --json: with --detect, one JSON object per line
    bool restore = false;            // --restore: each FILE gets its FILE-BAK back
    bool force = false;              // --force: with --restore, also over a FILE changed since
    std::vector<std::string> files;  // "-" stands for standard input
};

struct ParseResult {
    bool ok = false;
    CommandLine line;
    std::string error;  // what was wrong, when not ok
};

// args are the arguments after the program name.
ParseResult ParseCommandLine(const std::vector<std::string>& args);

// A mode by its name or its number; false for anything else.
bool ParseMode(std::string_view text, int32_t& mode);

// Every mode there is, by number.
std::vector<int32_t> AllModes();

// A set for --from by its name (tos pc mac ansi latex utf8), as a character-set code.
bool ParseSet(std::string_view text, int32_t& ostyle);

extern const char kUsage[];

}  // namespace glyfto::cli
