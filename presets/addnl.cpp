// A space before every line end. Both line-end bytes are written again, so
// carriage returns survive whatever the detected line ends were.
#include "core/mt.h"
#include "presets/utf8_text.h"

namespace glyfto {

void mt::SetAddNL() {
    setReplacements(this, {{0x0A, " \n"}, {0x0D, " \r"}});
    setSuffix("a");
}

}  // namespace glyfto
