// Test helpers: property-list values written inline, and a builder of binary property lists
// from hand-written object bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes.h"
#include "plist/value.h"

namespace zpk::testing {

// dict({{"a", 1}, {"b", "x"}}): keys in the order given.
inline plist::Dict dict(std::initializer_list<std::pair<const char*, plist::Value>> entries) {
  plist::Dict d;
  for (const auto& [k, v] : entries) d.entries.emplace_back(k, v);
  return d;
}

// The dictionary's keys in order.
inline std::vector<std::string> keys_of(const plist::Dict& d) {
  std::vector<std::string> out;
  for (const auto& [k, v] : d) out.push_back(k);
  return out;
}

inline std::string bytes_of(std::initializer_list<int> list) {
  std::string out;
  for (const int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// A "bplist00" file of the given objects (each the bytes of one object, references included),
// with one-byte offsets when they fit, and the given reference width and top object.
inline Bytes bplist(const std::vector<Bytes>& objects, std::uint64_t top = 0,
                    unsigned ref_width = 1) {
  Bytes out = "bplist00";
  std::vector<std::uint64_t> offsets;
  for (const Bytes& o : objects) {
    offsets.push_back(out.size());
    out += o;
  }
  const std::uint64_t table = out.size();
  const unsigned width = table < 256 ? 1 : 2;
  for (const std::uint64_t o : offsets) {
    for (unsigned i = width; i-- > 0;) out.push_back(static_cast<char>(o >> (8 * i)));
  }
  out.append(6, '\0');
  out.push_back(static_cast<char>(width));
  out.push_back(static_cast<char>(ref_width));
  for (const std::uint64_t v : {std::uint64_t{objects.size()}, top, table}) {
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
  }
  return out;
}

}  // namespace zpk::testing
