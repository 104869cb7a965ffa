// Writing the text of standard input while it still arrives.
#pragma once

#include <cstdint>
#include <string>

#include "core/mt.h"
#include "pipeline/detect/text_decision.h"
#include "pipeline/load/loaded_file.h"
#include "pipeline/run/run.h"

namespace glyfto {

// Converts the bytes of a pipe into an output file while they arrive,
// through the table that the text so far would get. The set and the line
// ends are decided on the whole text, so what was written ahead is kept only
// when the whole text gets the same table; otherwise the output is cut back
// to where it began and written again, and a reader of it meanwhile sees
// text that is not final. Only a regular file whose end is where the writing
// starts, not opened for appending, is written ahead; anything else (a pipe,
// a terminal, a file with bytes after the position) is written when the text
// is complete.
class StandardInputWriteAhead {
public:
    StandardInputWriteAhead(int fd, const RunConfig& config);
    StandardInputWriteAhead(const StandardInputWriteAhead&) = delete;
    StandardInputWriteAhead& operator=(const StandardInputWriteAhead&) = delete;

    bool possible() const { return possible_; }
    // The bytes that have arrived so far: a prefix of the text, longer each time.
    void take(const unsigned char* bytes, int64_t count);
    // With the whole text detected and its table built: how many of its bytes
    // are written through that very table, and adds their raw count (as
    // WriteConverted counts it) to raw_bytes. When that is 0, nothing of the
    // output is left from writing ahead; -1 when what was written could not
    // be cut back (stuck() says why).
    int64_t keep(const mt* table, const Detection& detection, int64_t& raw_bytes);
    // Cuts the output back to where it began, for a run that fails.
    void undo();
    const std::string& stuck() const { return stuck_; }
    // What the user must be told when it is stuck: the output holds text that is not final.
    std::string stuckNote() const;
    // The detection of the bytes taken so far, to be taken on to the whole text.
    TextDecision& detection() { return detection_; }

private:
    // The decision the text so far would get, as the run would take it.
    Detection guess(const unsigned char* bytes);
    // Starts writing ahead from the text's beginning with the guess's table;
    // false when that table cannot be applied piece by piece.
    bool startWith(const Detection& guess);

    int fd_;
    RunConfig silent_;  // the caller's, without diagnostics and progress
    bool possible_ = false;
    std::string stuck_;  // why a cut back failed, leaving text that is not final
    int64_t start_ = 0;  // where the output began
    TextDecision detection_;
    int restarts_ = 0;
    bool writing_ = false;
    Detection written_with_;
    Table table_;
    int64_t done_ = 0;  // text bytes written through table_
    int64_t raw_ = 0;
};

// Converts a text held whole (standard input, or a file given with --output
// -) to standard output, with the progress calls to progress; what ahead
// wrote already is kept when the whole text gets its table. The result's
// output is empty; on failure its error says what went wrong.
RunResult ConvertToStandardOutput(LoadedFile& input, const RunConfig& config, ConversionHost* progress,
                                  StandardInputWriteAhead* ahead = nullptr);

}  // namespace glyfto
