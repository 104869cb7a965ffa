// The one way a converted file takes its place, for every program: the
// result is written whole under a hidden name beside its place (or, for a
// name nothing stands under, without a name in that folder), given the
// source's owner, mode and attributes, and only then does anything get a new
// name. A failure before the renames removes the hidden file and leaves every
// name as it was.
#pragma once

#include <sys/stat.h>
#include <functional>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "pipeline/place/record.h"

namespace glyfto {

// The renames that put a result in place: in backup mode the source to its
// backup name, then the output to its name.
enum class RenameStep { kSourceToBackup, kOutputToName };

struct OutputPlan {
    std::string source;                           // the converted file, as the run loaded it
    struct stat source_status {};                 // what it was when loaded: owner, mode, identity
    std::string target;                           // the name the result takes
    std::string backup;                           // the source's new name; empty: the source stays
    bool replace_backup = true;                   // false: an existing backup stops the file before it is written
    bool keep_date = false;                       // the result gets the source's modification time
    const char* file_type = nullptr;              // set on the result, e.g. "text/html"
    const Diagnostics* attribute_echo = nullptr;  // prints every attribute value copied
    // What the content writer wrote, recorded on the result before it takes
    // its place; null: no record.
    const ContentDigest* written = nullptr;
    // Called just before each rename; only tests set it, to stand for another
    // program acting at that moment.
    std::function<void(RenameStep)> before_rename;
};

struct Placement {
    bool ok = false;
    bool backup_in_the_way = false;     // replace_backup was false and the backup name is taken
    bool source_is_backup = false;      // the source is under the backup name now
    std::string error;                  // what went wrong, when not ok
    std::vector<std::string> warnings;  // what was left out although the file is in place
};

// Writes the content to the hidden file; an empty text, or what went wrong.
using ContentWriter = std::function<std::string(int fd)>;

// Puts the result of write in place as plan says. The lines the run prints
// about renames and refused targets go to diag.
Placement PutInPlace(const OutputPlan& plan, const ContentWriter& write, const Diagnostics& diag);

// On SIGINT, SIGTERM and SIGHUP: remove the hidden files of every result in
// flight and exit with 128 + the signal. Renames in progress end first.
void RemoveOutputsOnStopSignals();

}  // namespace glyfto
