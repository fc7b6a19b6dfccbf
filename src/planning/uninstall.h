// The installed apps of a snapshot and the plan to delete some of them.
//
// Both read the snapshot's inventory {"apps": [InstalledApp]} and never touch the phone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/json.h"
#include "planning/plan.h"
#include "preserve/preservation.h"

namespace zpk::planning {

inline constexpr std::size_t kMaxUninstall = 50;

// One {"bundleId", "deletable", "name", "offloaded", "onHomeScreen", "type"} per installed app,
// sorted by the lower-cased name (ties keep the inventory order).
Result<Json> app_list(std::string_view snapshot_dir);

// Checks the selection (1 to kMaxUninstall distinct bundle identifiers, each an installed user
// app) against the snapshot's inventory and returns the uninstall plan.
Result<Plan> plan_uninstall(std::string_view snapshot_dir, const std::vector<std::string>& selection);

// The first non-empty string of "CFBundleDisplayName", "CFBundleName", "CFBundleIdentifier",
// else "App".
std::string app_display_name(const Json& record);

// The AppRow of an inventory record; none when its "CFBundleIdentifier" is not a string.
// `identities` holds the item identities of the snapshot's leaves.
std::optional<Json> app_row(const Json& record, const preserve::IdentitySet& identities);

}  // namespace zpk::planning
