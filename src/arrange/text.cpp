#include "arrange/text.h"

#include <algorithm>
#include <vector>

#include "arrange/unicode_tables.h"

namespace zpk::arrange {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// One code point at the start of `text` (not empty). Ill-formed input yields U+FFFD for one byte.
Decoded decode_one(std::string_view text) {
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {kReplacement, 1};
  }
  if (text.size() < length) return {kReplacement, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    const unsigned char min = i == 1 ? lo : 0x80;
    const unsigned char max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) return {kReplacement, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, length};
}

std::vector<char32_t> decode(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Decoded d = decode_one(text);
    out.push_back(d.code_point);
    text.remove_prefix(d.length);
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool in_ranges(const unicode::Range* table, std::size_t size, char32_t c) {
  const unicode::Range* end = table + size;
  const unicode::Range* it = std::upper_bound(
      table, end, c, [](char32_t v, const unicode::Range& r) { return v < r.first; });
  return it != table && c <= (it - 1)->last;
}

bool is_cased(char32_t c) { return in_ranges(unicode::kCased, unicode::kCasedSize, c); }
bool is_case_ignorable(char32_t c) {
  return in_ranges(unicode::kCaseIgnorable, unicode::kCaseIgnorableSize, c);
}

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
  const unicode::LowerLong* long_end = unicode::kLowerLong + unicode::kLowerLongSize;
  const unicode::LowerLong* l =
      std::find_if(unicode::kLowerLong, long_end, [c](const auto& e) { return e.from == c; });
  if (l != long_end) {
    for (char32_t to : l->to) {
      if (to != 0) append_utf8(out, to);
    }
    return;
  }
  const unicode::LowerRun* end = unicode::kLowerRuns + unicode::kLowerRunsSize;
  const unicode::LowerRun* it = std::upper_bound(
      unicode::kLowerRuns, end, c, [](char32_t v, const unicode::LowerRun& r) { return v < r.first; });
  if (it != unicode::kLowerRuns) {
    const unicode::LowerRun& run = *(it - 1);
    if (c <= run.last && (c - run.first) % static_cast<char32_t>(run.step) == 0) {
      append_utf8(out, static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta));
      return;
    }
  }
  append_utf8(out, c);
}

}  // namespace

bool is_white_space(char32_t c) {
  return in_ranges(unicode::kWhiteSpace, unicode::kWhiteSpaceSize, c);
}

bool is_printable(char32_t c) {
  return !in_ranges(unicode::kNonPrintable, unicode::kNonPrintableSize, c);
}

std::string_view unicode_version() { return unicode::kVersion; }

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

std::string quoted_form(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char32_t c : decode(text)) {
    switch (c) {
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (is_printable(c)) {
      append_utf8(out, c);
      continue;
    }
    std::string digits;
    for (char32_t v = c; v != 0 || digits.empty(); v >>= 4) digits.insert(digits.begin(), kHex[v & 0xF]);
    out += "\\u{" + digits + "}";
  }
  out += '"';
  return out;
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

}  // namespace zpk::arrange
