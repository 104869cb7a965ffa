// LaTeX umlaut notation: the pairs a LaTeX text's table cannot convert, since
// a table converts one byte at a time.
#pragma once

#include <cstddef>

namespace glyfto {

// Writes the LaTeX umlaut pairs as UTF-8 in place; the length stays. A
// quotation mark after an odd number of backslashes is TeX's accent command
// (\"a) and stays as it is, and so do the quotation marks around a BibTeX
// field value (title = "..."), while the pairs inside it are rewritten.
// Returns the number of pairs written.
std::size_t RewriteLatex(char* bytes, std::size_t count);

}  // namespace glyfto
