// The one conversion of property-list values into JSON values, used wherever a value from the
// phone reaches the front end or a JSON file. Total: it never fails.
//
//   array -> array; dictionary -> object (members in ascending byte order of the keys);
//   boolean -> boolean; finite real -> number; NaN or infinite real -> null;
//   integer -> signed number, or unsigned number above INT64_MAX; string -> string;
//   data, date, uid -> null.
#pragma once

#include "core/json.h"
#include "plist/value.h"

namespace zpk::plist {

Json plist_to_json(const Value& value);

}  // namespace zpk::plist
