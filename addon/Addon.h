// The file-manager add-on: every selected non-empty regular file is converted to UTF-8 in
// place, its previous content kept as FILE-BAK, while a small window shows its name.
#pragma once

#include <sys/stat.h>
#include <string>
#include <vector>

#include "app/Message.h"
#include "core/diagnostics.h"
#include "pipeline/run/run.h"
#include "storage/StorageDefs.h"

// The entry point a file manager calls, in a thread of its own, with the folder it shows and
// the selected entries under "refs", in order. Diagnostic lines go to standard output.
extern "C" void process_refs(entry_ref directory, BMessage* message, void* reserved);

namespace glyfto::addon {

// Converts one file with the add-on's fixed options: mode 0, backup naming, tabs kept, NUL
// bytes dropped.
RunResult AlyBFile(const char* path, const Diagnostics& diag);

// A regular file that is not empty and neither set-user-ID nor set-group-ID with any
// permission bit; anything else in a selection is passed over without a word.
bool Qualifies(const struct stat& st);

// A selected file that was left as it was, and why; or one whose result looks misread.
struct Unconverted {
    enum class Kind {
        kFailed,          // the conversion failed: reason says why
        kBackupInTheWay,  // FILE-BAK is there already, perhaps the original of an earlier run
        kNotText,         // its content is no text: a picture, an archive, a program
        kMisread,         // converted, but the result looks misread: reason says how much
    };
    std::string path;
    std::string reason;
    Kind kind = Kind::kFailed;
};

// What process_refs does, with the diagnostic lines sent to diag: shows the progress window,
// converts every qualifying entry that holds text in the message's order, lists the files
// left as they were and, as warnings, those whose result looks misread in one alert, and
// closes the window. Returns those files.
std::vector<Unconverted> ConvertSelection(const BMessage* message, const Diagnostics& diag);

// The alert's text for the files left as they were, under heading, then for those whose
// result looks misread.
std::string UnconvertedText(const std::vector<Unconverted>& files,
                            const char* heading = "Nicht umgewandelt / not converted");

// Lets a selection that is being converted stop after the current file; the files not reached
// stay as they are and count as failed.
void StopSelection();

// How many files failed in the selection process_refs converted last; files that hold no
// text are passed over by design and do not count.
int FailuresOfLastSelection();

// An information alert titled "--" with one button " OK ".
void AlertInf2(const char* text);
// The alert of a direct start, titled "Outsch" with one button " Outch ".
void AlertMess(const char* text);

// What the image says when it is started as a program.
extern const char* const kStartedAsProgram;

}  // namespace glyfto::addon
