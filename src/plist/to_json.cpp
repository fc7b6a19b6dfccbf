/*
 * Converts a property-list value to JSON by recursing through arrays and dictionaries, so stack
 * use grows with nesting depth, and kinds without a JSON counterpart become null.
 */
#include "plist/to_json.h"

#include <cmath>

namespace zpk::plist {

Json plist_to_json(const Value& value) {
  switch (value.kind()) {
    case Kind::Array: {
      Json out = Json::array();
      for (const Value& e : *value.as_array()) out.push_back(plist_to_json(e));
      return out;
    }
    case Kind::Dict: {
      Json out = Json::object();
      for (const auto& [k, v] : *value.as_dict()) out[k] = plist_to_json(v);
      return out;
    }
    case Kind::Bool:
      return *value.as_bool();
    case Kind::Real:
      if (!std::isfinite(*value.as_real())) return nullptr;
      return *value.as_real();
    case Kind::Integer: {
      const Integer& n = *value.as_integer();
      // The same 64 bits are read as signed unless is_unsigned is set: all ones then gives -1.
      if (n.is_unsigned) return n.bits;
      return static_cast<std::int64_t>(n.bits);
    }
    case Kind::String:
      return *value.as_string();
    case Kind::Data:
    case Kind::Date:
    case Kind::Uid:
      return nullptr;
  }
  return nullptr;
}

}  // namespace zpk::plist
