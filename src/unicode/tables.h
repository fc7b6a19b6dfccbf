// Character tables generated from the Unicode Character Database by gen_tables.pl
// (see that script for what each table holds). Every range table is sorted and its ranges are
// disjoint, so a binary search answers membership.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zpk::unicode {

struct Range {
  char32_t first;
  char32_t last;  // inclusive
};

// Every step-th code point from first to last lower-cases to itself plus delta.
struct LowerRun {
  char32_t first;
  char32_t last;
  std::int32_t step;
  std::int32_t delta;
};

struct LowerLong {
  char32_t from;
  char32_t to[3];  // unused trailing places hold 0
};

extern const char kVersion[];
extern const Range kWhiteSpace[];
extern const std::size_t kWhiteSpaceSize;
extern const Range kNonPrintable[];
extern const std::size_t kNonPrintableSize;
extern const Range kAlphanumeric[];
extern const std::size_t kAlphanumericSize;
extern const Range kCased[];
extern const std::size_t kCasedSize;
extern const Range kCaseIgnorable[];
extern const std::size_t kCaseIgnorableSize;
extern const LowerRun kLowerRuns[];
extern const std::size_t kLowerRunsSize;
extern const LowerLong kLowerLong[];
extern const std::size_t kLowerLongSize;

}  // namespace zpk::unicode
