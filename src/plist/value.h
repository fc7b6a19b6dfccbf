// The property-list value model.
//
// A Value is one of: array, dictionary, boolean, data, date, real, integer, string, uid.
// Dictionaries keep their keys in the order they were read or inserted; nothing in this module
// sorts or drops keys. Strings are UTF-8 and may hold NUL; a lone UTF-16 surrogate read from a
// binary property list is kept as its three-byte generalised UTF-8 form so that it is written
// back unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zpk::plist {

struct Value;

using Array = std::vector<Value>;

// Keys in insertion order. Lookups are linear: item dictionaries hold a handful of keys.
struct Dict {
  using Entry = std::pair<std::string, Value>;
  std::vector<Entry> entries;

  // Defined below Value, which must be complete first.
  std::size_t size() const;
  bool empty() const;
  std::vector<Entry>::const_iterator begin() const;
  std::vector<Entry>::const_iterator end() const;
  std::vector<Entry>::iterator begin();
  std::vector<Entry>::iterator end();

  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Replaces the value of an existing key where it stands, or appends the key.
  void set(std::string key, Value value);
  // Removes the key; the last entry moves into the gap. Returns whether the key was there.
  bool remove(std::string_view key);
};

struct Data {
  std::string bytes;
  bool operator==(const Data&) const = default;
};

// Seconds since 2001-01-01T00:00:00Z, exactly as a binary property list stores them.
struct Date {
  double seconds = 0.0;
  // The instant rounded to whole nanoseconds; the basis of date comparison.
  __int128 nanos() const;
};

// Any integer in [INT64_MIN, UINT64_MAX]. Values up to INT64_MAX are always held as signed, so
// each number has one representation.
struct Integer {
  bool is_unsigned = false;  // true only for values above INT64_MAX
  std::uint64_t bits = 0;

  static Integer of(std::int64_t v) { return {false, static_cast<std::uint64_t>(v)}; }
  static Integer of_unsigned(std::uint64_t v) {
    return {v > static_cast<std::uint64_t>(INT64_MAX), v};
  }
  std::optional<std::int64_t> as_signed() const {
    if (is_unsigned) return std::nullopt;
    return static_cast<std::int64_t>(bits);
  }
  std::optional<std::uint64_t> as_unsigned() const {
    if (!is_unsigned && static_cast<std::int64_t>(bits) < 0) return std::nullopt;
    return bits;
  }
  bool operator==(const Integer&) const = default;
};

struct Uid {
  std::uint64_t value = 0;
  bool operator==(const Uid&) const = default;
};

enum class Kind : std::uint8_t { Array, Dict, Bool, Data, Date, Real, Integer, String, Uid };

struct Value {
  // The alternatives are in the order of Kind.
  std::variant<Array, Dict, bool, Data, Date, double, Integer, std::string, Uid> v;

  Value() : v(std::string()) {}
  Value(Array a) : v(std::move(a)) {}
  Value(Dict d) : v(std::move(d)) {}
  Value(bool b) : v(b) {}
  Value(Data d) : v(std::move(d)) {}
  Value(Date d) : v(d) {}
  Value(double r) : v(r) {}
  Value(Integer i) : v(i) {}
  Value(std::int64_t i) : v(Integer::of(i)) {}
  Value(int i) : v(Integer::of(i)) {}
  Value(std::string s) : v(std::move(s)) {}
  Value(std::string_view s) : v(std::string(s)) {}
  Value(const char* s) : v(std::string(s)) {}
  Value(Uid u) : v(u) {}

  Kind kind() const { return static_cast<Kind>(v.index()); }

  const Array* as_array() const { return std::get_if<Array>(&v); }
  Array* as_array() { return std::get_if<Array>(&v); }
  const Dict* as_dict() const { return std::get_if<Dict>(&v); }
  Dict* as_dict() { return std::get_if<Dict>(&v); }
  const bool* as_bool() const { return std::get_if<bool>(&v); }
  const Data* as_data() const { return std::get_if<Data>(&v); }
  const Date* as_date() const { return std::get_if<Date>(&v); }
  const double* as_real() const { return std::get_if<double>(&v); }
  const Integer* as_integer() const { return std::get_if<Integer>(&v); }
  const std::string* as_string() const { return std::get_if<std::string>(&v); }
  const Uid* as_uid() const { return std::get_if<Uid>(&v); }

  bool is_array() const { return kind() == Kind::Array; }
  bool is_dict() const { return kind() == Kind::Dict; }
  bool is_string() const { return kind() == Kind::String; }
};

inline std::size_t Dict::size() const {
  return entries.size();
}
inline bool Dict::empty() const {
  return entries.empty();
}
inline std::vector<Dict::Entry>::const_iterator Dict::begin() const {
  return entries.begin();
}
inline std::vector<Dict::Entry>::const_iterator Dict::end() const {
  return entries.end();
}
inline std::vector<Dict::Entry>::iterator Dict::begin() {
  return entries.begin();
}
inline std::vector<Dict::Entry>::iterator Dict::end() {
  return entries.end();
}

// Deep value equality: dictionaries regardless of key order, arrays in order, dates equal when
// less than one microsecond apart, reals by numeric equality (0.0 == -0.0, NaN equals nothing),
// everything else of the same type with equal contents.
bool values_equal(const Value& a, const Value& b);

// Exact identity: same types, same key order, same bits (NaN equals NaN of the same bits).
bool identical(const Value& a, const Value& b);

}  // namespace zpk::plist
