// File names as the programs print them: a name with control characters
// could recolour a terminal or split one line into two, so it is quoted as
// coreutils quotes it ('evil'$'\033''[31mRED'...). Every other name, with
// blanks or umlauts, is printed as it is.
#pragma once

#include <string>
#include <string_view>

namespace glyfto {

// True for the bytes a terminal acts on: below 20 and 7F.
constexpr bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// name itself, or its shell-escaped form when it holds a control byte.
std::string ShownName(std::string_view name);

// The same for a line that frames the name in single quotes ('%s'): the
// escaped form without its outer quotes, which the frame gives back.
std::string ShownInQuotes(std::string_view name);

}  // namespace glyfto
