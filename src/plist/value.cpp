/*
 * Edits dictionaries and compares values. A dictionary is a vector of entries scanned from the
 * front, so lookup, replacement and removal cost linear time. values_equal asks whether two trees
 * mean the same, identical whether they match exactly; both recurse through arrays and
 * dictionaries, and identical hands the kinds that need no special care to values_equal. Dates
 * become whole nanoseconds before values_equal compares them.
 */
#include "plist/value.h"

#include <cmath>
#include <cstring>

namespace zpk::plist {

const Value* Dict::find(std::string_view key) const {
  for (const auto& [k, v] : entries) {
    if (k == key) return &v;
  }
  return nullptr;
}

Value* Dict::find(std::string_view key) {
  for (auto& [k, v] : entries) {
    if (k == key) return &v;
  }
  return nullptr;
}

void Dict::set(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  // Growing the vector may move the entries, so pointers from an earlier find must not be used
  // after this.
  entries.emplace_back(std::move(key), std::move(value));
}

bool Dict::remove(std::string_view key) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].first == key) {
      // Filling the gap with the last entry avoids shifting the rest but changes the order:
      // removing b from a, b, c, d leaves a, d, c. The test keeps an entry from being moved onto
      // itself.
      if (i + 1 != entries.size()) entries[i] = std::move(entries.back());
      entries.pop_back();
      return true;
    }
  }
  return false;
}

__int128 Date::nanos() const {
  // Instants beyond ±1e20 s (and non-finite ones) are clamped; no real date comes near them.
  constexpr double kLimit = 1e20;
  // NaN is caught first because fmin would drop it and return the limit.
  const double s = std::isnan(seconds) ? 0.0 : std::fmax(-kLimit, std::fmin(kLimit, seconds));
  // Split first so that large instants keep their nanosecond digits.
  const double whole = std::floor(s);
  const double frac = s - whole;  // exact
  // For -0.25 s, whole is -1 and frac 0.75, giving -1000000000 + 750000000 = -250000000.
  return static_cast<__int128>(whole) * 1'000'000'000 +
         static_cast<__int128>(std::llround(frac * 1e9));
}

bool values_equal(const Value& a, const Value& b) {
  if (const Array* aa = a.as_array()) {
    const Array* ba = b.as_array();
    if (!ba || ba->size() != aa->size()) return false;
    for (std::size_t i = 0; i < aa->size(); ++i) {
      if (!values_equal((*aa)[i], (*ba)[i])) return false;
    }
    return true;
  }
  if (const Dict* ad = a.as_dict()) {
    const Dict* bd = b.as_dict();
    if (!bd || bd->size() != ad->size()) return false;
    for (const auto& [key, value] : *ad) {
      // Given unique keys, equal sizes and each key of a found in b leave no room for extra keys
      // in b.
      const Value* other = bd->find(key);
      if (!other || !values_equal(value, *other)) return false;
    }
    return true;
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Bool:
      return *a.as_bool() == *b.as_bool();
    case Kind::Data:
      return *a.as_data() == *b.as_data();
    case Kind::Date: {
      // nanos() clamps infinities and turns NaN into 0, so without this test two infinite dates of
      // the same sign would compare equal.
      if (!std::isfinite(a.as_date()->seconds) || !std::isfinite(b.as_date()->seconds)) {
        return false;
      }
      const __int128 d = a.as_date()->nanos() - b.as_date()->nanos();
      return d > -1000 && d < 1000;
    }
    case Kind::Real:
      return *a.as_real() == *b.as_real();
    case Kind::Integer:
      return *a.as_integer() == *b.as_integer();
    case Kind::String:
      return *a.as_string() == *b.as_string();
    case Kind::Uid:
      return *a.as_uid() == *b.as_uid();
    case Kind::Array:
    case Kind::Dict:
      break;
  }
  return false;
}

bool identical(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Array: {
      const Array& x = *a.as_array();
      const Array& y = *b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!identical(x[i], y[i])) return false;
      }
      return true;
    }
    case Kind::Dict: {
      const Dict& x = *a.as_dict();
      const Dict& y = *b.as_dict();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (x.entries[i].first != y.entries[i].first) return false;
        if (!identical(x.entries[i].second, y.entries[i].second)) return false;
      }
      return true;
    }
    case Kind::Date:
      // Comparing bytes tells 0.0 from -0.0, which == would not.
      return std::memcmp(&a.as_date()->seconds, &b.as_date()->seconds, sizeof(double)) == 0;
    case Kind::Real:
      return std::memcmp(a.as_real(), b.as_real(), sizeof(double)) == 0;
    default:
      return values_equal(a, b);
  }
}

}  // namespace zpk::plist
