#include "unicode/text.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "unicode/properties.h"
#include "unicode/tables.h"
#include "unicode/utf8.h"

namespace zpk::unicode {
namespace {

bool is_cased(char32_t c) { return in_ranges(kCased, kCasedSize, c); }
bool is_case_ignorable(char32_t c) { return in_ranges(kCaseIgnorable, kCaseIgnorableSize, c); }

// The final-sigma condition for the capital sigma at `i`: a cased letter precedes it (case-
// ignorable characters between them are skipped) and none follows it in the same way.
bool ends_word(const std::vector<char32_t>& cps, std::size_t i) {
  bool cased_before = false;
  for (std::size_t k = i; k-- > 0;) {
    if (is_cased(cps[k])) {
      cased_before = true;
      break;
    }
    if (!is_case_ignorable(cps[k])) break;
  }
  if (!cased_before) return false;
  for (std::size_t k = i + 1; k < cps.size(); ++k) {
    if (is_cased(cps[k])) return false;
    if (!is_case_ignorable(cps[k])) break;
  }
  return true;
}

void append_lower(std::string& out, char32_t c) {
  const LowerLong* long_end = kLowerLong + kLowerLongSize;
  const LowerLong* l =
      std::find_if(kLowerLong, long_end, [c](const auto& e) { return e.from == c; });
  if (l != long_end) {
    for (char32_t to : l->to) {
      if (to != 0) append_utf8(out, to);
    }
    return;
  }
  const LowerRun* end = kLowerRuns + kLowerRunsSize;
  const LowerRun* it = std::upper_bound(
      kLowerRuns, end, c, [](char32_t v, const LowerRun& r) { return v < r.first; });
  if (it != kLowerRuns) {
    const LowerRun& run = *(it - 1);
    if (c <= run.last && (c - run.first) % static_cast<char32_t>(run.step) == 0) {
      append_utf8(out, static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta));
      return;
    }
  }
  append_utf8(out, c);
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const Decoded d = decode_one(text);
    if (!is_white_space(d.code_point)) break;
    text.remove_prefix(d.length);
  }
  // From the end: step back over at most three continuation bytes to the last lead byte. When the
  // sequence there does not reach exactly to the end, the last byte reads as U+FFFD on its own.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    for (int steps = 0; start > 0 && steps < 3; ++steps) {
      if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
      --start;
    }
    const Decoded d = decode_one(text.substr(start));
    if (d.length != text.size() - start || !is_white_space(d.code_point)) break;
    text.remove_suffix(d.length);
  }
  return text;
}

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    text.remove_prefix(decode_one(text).length);
    ++count;
  }
  return count;
}

std::string_view first_scalars(std::string_view text, std::size_t n) {
  std::size_t end = 0;
  for (std::size_t taken = 0; taken < n && end < text.size(); ++taken) {
    end += decode_one(text.substr(end)).length;
  }
  return text.substr(0, end);
}

std::string to_lower(std::string_view text) {
  const std::vector<char32_t> cps = decode(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] == 0x3A3 && ends_word(cps, i)) {
      append_utf8(out, 0x3C2);
    } else {
      append_lower(out, cps[i]);
    }
  }
  return out;
}

}  // namespace zpk::unicode
