// The top-level slots whose item differs between two layouts, each with a short text for the
// item on either side: [{"after", "before", "container", "index"}] in container and slot order.
// Items are compared by snapshot::dict_hash, so "bundleVersion" and "iconModDate" never count; a
// folder is one slot, and any change inside it shows as that slot.
#pragma once

#include "core/app_error.h"
#include "core/json.h"
#include "plist/value.h"

namespace zpk::preserve {

// Fails only when an item cannot be hashed.
Result<Json> diff_positions(const plist::Array& before, const plist::Array& after);

// "[folder] " and the name for a folder, the "displayName" or the identity for another item,
// null for no item or an element that is not a dictionary.
Json describe_item(const plist::Value* item);

}  // namespace zpk::preserve
