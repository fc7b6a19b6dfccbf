// The restore plan: compares a stored snapshot with a fresh read of the phone, decides by fixed
// rules what becomes of every item that is gone, new or replaced since (the RestoreChoices), has
// the restore target built, checks it twice, and returns the plan with everything the preview
// shows. Identities are preserve::item_identity; sets and maps of them are walked in byte order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/json.h"
#include "planning/plan.h"
#include "preserve/preservation.h"
#include "preserve/restore_target.h"
#include "snapshot/layout.h"

namespace zpk::planning {

struct RestorePreview {
  Plan plan;
  Json positions;  // diff_positions(current, target)
  std::vector<std::string> return_labels;        // per return_to_home_screen identity
  std::vector<std::string> left_out_labels;      // per left_out identity
  std::vector<std::string> added_at_end_labels;  // per added_at_end identity
  std::vector<std::string> replaced_labels;      // per replaced entry: the item taking the place
  std::vector<std::string> to_library_labels;    // per to_library identity
  Json layouts;  // {"current": {"dock", "pages"}, "target": {"dock", "pages"}}
};

// Restores the snapshot folder `snapshot_dir` onto the phone as read into `current_dir`.
Result<RestorePreview> plan_restore(std::string_view snapshot_dir, std::string_view current_dir);

// The part of plan_restore that works on the two layouts alone: the choices, the target and its
// two checks, the labels, positions and views. The plan's device reference and folders are
// left empty for the caller.
Result<RestorePreview> preview_restore(const snapshot::Layout& snapshot,
                                       const snapshot::Layout& current,
                                       const preserve::IdentitySet& installed,
                                       const preserve::PageGrid& grid);

// The grid from the metadata's "metrics": rows, columns and most pages, defaults 6, 4 and 15.
preserve::PageGrid read_page_grid(const Json& meta);

// The decisions of a restore of `snapshot` onto `current`. `installed` holds the installed
// bundle identifiers.
Result<preserve::RestoreChoices> restore_choices(const snapshot::Layout& snapshot,
                                                 const snapshot::Layout& current,
                                                 const preserve::IdentitySet& installed,
                                                 const preserve::PageGrid& grid);

// The identities that `b` holds more often than `a`, in byte order.
std::vector<std::string> surplus_identities(const snapshot::Layout& a, const snapshot::Layout& b);

// "url:" and the address of a web clip; "widget:" size ":" app ":" widget for a widget and for
// each widget of a stack; nothing for any other item.
preserve::IdentitySet replacement_keys(const plist::Value& item);

bool is_installed_app(const plist::Value& item, const preserve::IdentitySet& installed);

struct NewItemPlacement {
  std::vector<std::string> placed;  // identities placed after the last page, in order
  preserve::IdentitySet library;    // installed apps that found no room
  std::uint32_t missing = 0;        // other items that found no room
};

NewItemPlacement place_new_items(const snapshot::Layout& layout, const preserve::PageGrid& grid,
                                 const preserve::IdentitySet& installed,
                                 const std::vector<const plist::Value*>& items);

// Labels for the user: a display name or a fixed description of the item of that identity.
std::string item_label(const snapshot::Layout& layout, const std::string& id);
std::string snapshot_item_label(const snapshot::Layout& layout,
                                const preserve::IdentitySet& installed, const std::string& id);

// {"dock", "pages"} of the layout's summary.
Json layout_view(const snapshot::Layout& layout);

}  // namespace zpk::planning
