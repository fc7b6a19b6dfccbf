/*
 * Does the low-level decoding and arithmetic that the property-list readers and writers share:
 * UTF-8 sequences to code points, calendar dates to day counts and back, text to numbers. Decoding
 * and parsing failures are reported in the result, as kInvalid or nullopt. The free functions keep
 * no state between calls; the dictionary builder does, and moves from a linear key search to a
 * hash index as it grows.
 */
#include "plist/codec_support.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zpk::plist::detail {

std::int32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t len;
  std::uint32_t cp;
  std::uint32_t min;
  if ((b0 & 0xe0) == 0xc0) {
    len = 2, cp = b0 & 0x1f, min = 0x80;
  } else if ((b0 & 0xf0) == 0xe0) {
    len = 3, cp = b0 & 0x0f, min = 0x800;
  } else if ((b0 & 0xf8) == 0xf0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kInvalid;
  }
  if (s.size() - i < len) {
    ++i;
    return kInvalid;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xc0) != 0x80) {
      ++i;
      return kInvalid;
    }
    cp = (cp << 6) | (b & 0x3f);
  }
  // The minimum for each length rejects overlong forms: C0 80 decodes to 0, below 0x80. Surrogates
  // pass both tests.
  if (cp < min || cp > 0x10ffff) {
    ++i;
    return kInvalid;
  }
  i += len;
  return static_cast<std::int32_t>(cp);
}

bool is_ascii(std::string_view s) {
  std::size_t i = 0;
  std::uint64_t any = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    any |= word;
  }
  for (; i < s.size(); ++i) any |= static_cast<unsigned char>(s[i]);
  // A byte outside ASCII has its top bit set, and OR keeps that bit wherever it occurred, so one
  // test at the end covers the whole string; an empty one passes.
  return (any & 0x8080808080808080ULL) == 0;
}

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last. For 2001-01-01, y becomes 2000,
  // era 5, doy and doe 306, and the result 730485 + 306 - 719468 = 11323 days, which is kEpoch2001
  // / 86400.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

Civil civil_from_seconds(std::int64_t t) {
  std::int64_t days = t / 86400;
  std::int64_t rem = t % 86400;
  // Division truncates toward zero, so times before 1970 need a floor: t = -1 gives day -1 and
  // 86399 seconds, 23:59:59.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
  return {y,
          m,
          d,
          static_cast<unsigned>(rem / 3600),
          static_cast<unsigned>(rem / 60 % 60),
          static_cast<unsigned>(rem % 60)};
}

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  // m must be 1 to 12, as it indexes the table unchecked.
  return kDays[m - 1];
}

Value& DictBuilder::slot(std::string key) {
  if (dict_.size() < kIndexFrom) {
    if (Value* existing = dict_.find(key)) return *existing;
    dict_.entries.emplace_back(std::move(key), Value());
    // The entry that brings the count to kIndexFrom triggers indexing of all entries so far; later
    // calls rely on the index alone to find repeats.
    if (dict_.size() == kIndexFrom) {
      for (std::size_t i = 0; i < dict_.size(); ++i) index_.emplace(dict_.entries[i].first, i);
    }
    return dict_.entries.back().second;
  }
  // The index stores positions, which stay valid as entries grows. The key is copied here because
  // the new entry still needs it.
  const auto [it, inserted] = index_.emplace(key, dict_.size());
  if (!inserted) return dict_.entries[it->second].second;
  dict_.entries.emplace_back(std::move(key), Value());
  return dict_.entries.back().second;
}

std::string_view trim(std::string_view t) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!t.empty() && space(t.front())) t.remove_prefix(1);
  while (!t.empty() && space(t.back())) t.remove_suffix(1);
  return t;
}

std::optional<Integer> parse_integer(std::string_view text) {
  std::string_view t = trim(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  unsigned base = 10;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  if (t.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  if (!negative) return Integer::of_unsigned(magnitude);
  // The magnitude may reach 2^63, so that -9223372036854775808 is accepted; the unsigned
  // subtraction wraps to its bit pattern.
  if (magnitude > (std::uint64_t{1} << 63)) return std::nullopt;
  return Integer::of(static_cast<std::int64_t>(0 - magnitude));
}

std::optional<double> parse_real(std::string_view text) {
  std::string_view t = trim(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.front() == '+') return std::nullopt;
  double out = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  // Out-of-range magnitudes are reported as errors by from_chars; they mean infinity or zero.
  if (ec == std::errc::result_out_of_range && end == t.data() + t.size()) {
    return std::strtod(std::string(t).c_str(), nullptr);
  }
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return out;
}

}  // namespace zpk::plist::detail
