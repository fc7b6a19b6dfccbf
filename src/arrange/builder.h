// The arrangement builder: turns the front end's arrangement into the target layout to write
// and the change report, under the phone's capacities and the folder, widget and Dock rules.
//
// `build` is deterministic: the same containers, arrangement and metrics always give the same
// target (same items, same order, same dictionary key order) and the same report, because the
// writer rebuilds the target before writing and compares it with the approved one. Target items
// are copies of the phone's own item dictionaries; only folders are edited or made new.
#pragma once

#include "arrange/arrangement.h"
#include "core/app_error.h"
#include "core/json.h"
#include "plist/value.h"
#include "snapshot/layout.h"

namespace zpk::arrange {

struct BuildResult {
  snapshot::Layout target;  // the Dock, then one container per wanted page
  Json report;              // ChangeReport
};

// `current` holds every container of the snapshot's layout, Dock first. `metrics` may be any
// JSON value; anything but an object gives the default capacities.
Result<BuildResult> build(const plist::Array& current, const Json& arrangement,
                          const Json& metrics);

// For each wanted page, the current page it continues: the one sharing the most items with it,
// ties going to the same page number, then to the nearest page, then to the earlier wanted page,
// then to the earlier current page. `pages` is the arrangement's "pages" array.
PageMap match_pages(const Json& pages, const PositionIndex& index);

}  // namespace zpk::arrange
