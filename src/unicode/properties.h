// Character properties from the Unicode Character Database. The tables are generated
// (tables.cpp, by gen_tables.pl); the version they come from is unicode_version().
#pragma once

#include <cstddef>
#include <string_view>

#include "unicode/tables.h"

namespace zpk::unicode {

// Whether c lies in one of the `size` sorted, disjoint ranges of `table`.
bool in_ranges(const Range* table, std::size_t size, char32_t c);

// The White_Space property.
bool is_white_space(char32_t c);

// Printable: none of the general categories Cc (controls), Cf (format characters such as U+200B
// and U+FEFF), Cs (surrogates), Co (private use), Cn (unassigned), Zl and Zp (line and paragraph
// separators) and Zs (space separators) except U+0020 SPACE.
bool is_printable(char32_t c);

// A letter or digit of any script: the Alphabetic property, or general category Nd, Nl or No.
bool is_alphanumeric(char32_t c);

// Version of the Unicode Character Database the tables were generated from.
std::string_view unicode_version();

}  // namespace zpk::unicode
