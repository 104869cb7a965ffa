// Mac OS Roman exactly, for text that the Macintosh preset's changes would
// misread: the dagger at A0, the no-break space at CA, the euro sign at DB.
#include "presets/macroman.h"
#include "core/mt.h"
#include "presets/utf8_text.h"

namespace glyfto {

void mt::SetMacRoman() { setFromPage(this, kMacRoman, 0x80, 0xFF); }

}  // namespace glyfto
