/*
 * Answers each character property by a binary search in its generated range table.
 */
#include "unicode/properties.h"

#include <algorithm>

namespace zpk::unicode {

bool in_ranges(const Range* table, std::size_t size, char32_t c) {
  const Range* end = table + size;
  // Finds the first range starting after c, so only the one before it can hold c; there is none
  // when it == table.
  const Range* it =
      std::upper_bound(table, end, c, [](char32_t v, const Range& r) { return v < r.first; });
  return it != table && c <= (it - 1)->last;
}

bool is_white_space(char32_t c) { return in_ranges(kWhiteSpace, kWhiteSpaceSize, c); }

bool is_printable(char32_t c) { return !in_ranges(kNonPrintable, kNonPrintableSize, c); }

bool is_alphanumeric(char32_t c) { return in_ranges(kAlphanumeric, kAlphanumericSize, c); }

std::string_view unicode_version() { return kVersion; }

}  // namespace zpk::unicode
