// Building one target container (the Dock or one page) from the arrangement's entries: folders
// are kept, renamed, refilled or made new, and every item entry is resolved to a copy of the
// phone's own item. Both steps record what the move means in the build's change log.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "arrange/arrangement.h"
#include "arrange/report.h"
#include "core/app_error.h"
#include "core/json.h"
#include "plist/value.h"

namespace zpk::arrange {

// The state of one build, created and discarded by `build`.
struct BuildContext {
  PositionIndex index;
  PageMap page_map;
  std::set<std::string> placed;  // paths removed, placed as items, or used by a folder entry
  std::uint64_t folder_page_items = 9;
  std::uint64_t folder_max_pages = 15;
  ChangeLog log;
};

// The items of the Dock (o = 0) or of wanted page o, built from `value` (an array of entries,
// JSON null or none for an empty container).
Result<plist::Array> build_container(BuildContext& context, const Json* value, std::size_t o);

// The copy of the current item that `entry` names, placed into container q and, when `folder`
// is given, into the folder with that identity: its "ref" for an existing folder, "new:" and the
// trimmed name for a new one.
Result<plist::Value> place_item(BuildContext& context, const Json& entry, std::size_t q,
                                const std::optional<std::string>& folder);

}  // namespace zpk::arrange
