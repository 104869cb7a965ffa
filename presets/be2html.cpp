// UTF-8 text with the umlauts and a few signs as HTML character references.
// Markup characters are left alone: the result is text for a page, not a page.
#include "core/mt.h"
#include "presets/utf8_text.h"

namespace glyfto {

void mt::SetBe2Html() {
    setUtf8Rules(this, "Ohm");
    // The numbers for the trade mark and the acute accent are the places of
    // those signs in Windows ANSI, which browsers read that way.
    setReplacements(this, {
                              {0xA4, "&auml;"},
                              {0xB6, "&ouml;"},
                              {0xBC, "&uuml;"},
                              {0x84, "&Auml;"},
                              {0x96, "&Ouml;"},
                              {0x9C, "&Uuml;"},
                              {0x9F, "&szlig;"},
                              {0x98, "&#216;"},
                              {0xA7, "&#167;"},
                              {0xA9, "&#169;"},
                              {0xAE, "&#174;"},
                              {0xA2, "&#153;"},
                              {0xB0, "&#176;"},
                              {0xB5, "&#181;"},
                              {0xB7, "&#183;"},
                              {0xBD, "&#189;"},
                              {0xB4, "&#146;"},
                          });
    setSuffix(".html");
}

}  // namespace glyfto
