// LaTeX umlaut notation to UTF-8. The quotation-mark pairs have already been
// rewritten in the loaded text; the table only finishes the job.
#include "core/mt.h"
#include "presets/utf8_text.h"

namespace glyfto {

void mt::SetLatex() {
    // A lone B7 means the degree sign, as a quotation mark before it does.
    setChar(at(0xB7), 0x00B0);
    at(0xFF).ud(0);
}

}  // namespace glyfto
