// What the property-list readers and writers share: generalised UTF-8 decoding (encoding is
// unicode::append_utf8), base64, calendar dates, the read budget and the dictionary builder.
// Internal to the plist module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/base64.h"
#include "plist/codec.h"
#include "plist/value.h"

namespace zpk::plist::detail {

inline constexpr std::int32_t kInvalid = -1;

// Decodes the code point that starts at s[i] and advances i past it. Surrogate code points in
// three-byte form are accepted (generalised UTF-8); overlong forms, values above U+10FFFF and
// truncated sequences give kInvalid and advance i by one byte.
std::int32_t next_code_point(std::string_view s, std::size_t& i);

bool is_ascii(std::string_view s);

using zpk::base64_decode;
using zpk::base64_encode;

// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
inline constexpr std::int64_t kEpoch2001 = 978307200;

struct Civil {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
};
// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
Civil civil_from_seconds(std::int64_t unix_seconds);
unsigned days_in_month(std::int64_t year, unsigned month);

// Counts what one read produces against the limits of codec.h.
struct Budget {
  std::size_t values = 0;
  std::size_t bytes = 0;
  std::size_t max_bytes;

  explicit Budget(std::size_t input_size)
      : max_bytes(input_size > kMaxBytes / 4 ? input_size * 4 : kMaxBytes) {}
  bool take_value() { return ++values <= kMaxObjects; }
  bool take_bytes(std::size_t n) {
    bytes += n;
    return bytes <= max_bytes;
  }
};

// Builds a dictionary in reading order. A repeated key keeps its first place and takes the last
// value; large dictionaries are indexed so that this stays linear.
class DictBuilder {
 public:
  void reserve(std::size_t n) { dict_.entries.reserve(n); }
  // The place of key's value: a new entry at the end, or the existing entry of a repeated key.
  // The reference holds until the next call.
  Value& slot(std::string key);
  void add(std::string key, Value value) { slot(std::move(key)) = std::move(value); }
  Dict finish() { return std::move(dict_); }
  std::size_t size() const { return dict_.size(); }

 private:
  static constexpr std::size_t kIndexFrom = 16;
  Dict dict_;
  std::unordered_map<std::string, std::size_t> index_;
};

// Without leading and trailing white space (space, tab, CR, LF).
std::string_view trim(std::string_view text);

// Whole-input readers of numbers in text forms; nullopt when the text is not one number.
std::optional<Integer> parse_integer(std::string_view text);
std::optional<double> parse_real(std::string_view text);

// The two readers behind read_xml (see xml.cpp). The direct one gives a value only for documents
// that the one through expat reads to an identical value, and nullopt for the rest; read_xml
// takes the direct reader's value or else expat's result.
std::optional<Value> read_xml_direct(BytesView bytes);
CodecResult<Value> read_xml_with_expat(BytesView bytes);

}  // namespace zpk::plist::detail
