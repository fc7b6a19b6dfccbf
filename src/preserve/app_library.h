// The App Library list of a write: the bundle identifiers of the installed apps that the target
// layout does not show, which setIconState sends as its "ignored" part. The write refuses when
// an app would leave the Home Screen without being installed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "core/json.h"
#include "plist/value.h"
#include "preserve/preservation.h"

namespace zpk::preserve {

// The "bundleIdentifier" and "displayIdentifier" texts (each when a non-empty string) of the
// app leaves of a layout.
IdentitySet layout_app_ids(const plist::Array& containers);

// The inventory's "apps" when it is an array, else an empty array.
const Json& inventory_apps(const Json& inventory);

// The "CFBundleIdentifier" of every record whose "ApplicationType" is absent, null, "User" or
// "System" and whose identifier is a non-empty string.
IdentitySet installed_app_ids(const Json& apps);

// None when there is no list to send (distinct from an empty list, which is never returned).
// `inventory` is the snapshot inventory {"apps": [...]} of the read just before the write.
Result<std::optional<std::vector<std::string>>> app_library_ids(const plist::Array& current,
                                                                const plist::Array& target,
                                                                const Json* inventory);

}  // namespace zpk::preserve
