/*
 * Writes a finished Detection as one diagnostic line and leaves it unchanged.
 */
#include "pipeline/detect/print.h"

namespace glyfto {

void PrintDetection(const Detection& d, const Diagnostics& diag) {
    static const char* const kFst[] = {"--", "Be", "Mac", "Dos"};
    const Scores& s = d.scores;
    // The mask keeps the index within the four names of kFst.
    diag.print("\n tos:'%u' be:'%u' pc:'%u' latex:'%u' ansi:'%u' mac.'%u' - fsys:%s", s.tos, s.utf8, s.pc, s.latex,
               s.ansi, s.mac, kFst[d.fstyle & 3]);
    if (d.utf8_check_decided) diag.print(" - valid UTF-8");
    diag.print(" - %s", JudgementName(d.judgement));
}

}  // namespace glyfto
