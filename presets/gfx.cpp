// A byte-for-byte copy, except that FF becomes FE.
#include "core/mt.h"
#include "presets/utf8_text.h"

namespace glyfto {

void mt::SetGFX() {
    setByteCopy(this, kTableSize);
    at(0xFF).ud(0xFE);
    setSuffix("G");
}

}  // namespace glyfto
