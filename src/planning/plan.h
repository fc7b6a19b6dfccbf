// Plans: what a change to the phone starts from and must arrive at, kept between the preview
// and the commit, and the arrangement planner that makes one from an edited layout.
//
// The planners are pure computations over snapshot folders already on disk: they read files,
// compute and return a value; they talk to no device, take no lock and keep no state. The
// writer later rebuilds the target from the plan's detail and refuses unless it hashes to
// `target_hash` and the phone still hashes to `baseline_hash`.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app_error.h"
#include "core/json.h"
#include "preserve/restore_target.h"

namespace zpk::planning {

// An edited layout: the arrangement exactly as the front end sent it, and the icon metrics of
// the snapshot (null when the metadata has none).
struct ArrangementDetail {
  Json arrangement;
  Json metrics;
};

// A restore: the snapshot restored, the decisions about what changed since, and the grid.
struct RestoreDetail {
  std::string restore_snapshot_dir;
  preserve::RestoreChoices choices;
  preserve::PageGrid metrics;
};

// App deletion: {"bundleId", "name"} per selected app, in the order of the selection.
struct UninstallDetail {
  std::vector<Json> selected_apps;
};

// The variant index is the plan kind: 0 arrangement, 1 restore, 2 uninstall.
using PlanDetail = std::variant<ArrangementDetail, RestoreDetail, UninstallDetail>;

struct Plan {
  std::string device_reference;
  std::string snapshot_dir;   // the snapshot the change starts from
  std::string baseline_hash;  // state_hash of that layout (empty for app deletion)
  std::string target_hash;    // state_hash of the approved target (empty for app deletion)
  PlanDetail detail;
};

struct ArrangementPreview {
  Plan plan;
  Json report;     // the builder's ChangeReport, unchanged
  bool unchanged;  // the target hashes like the snapshot's layout
};

// The metadata's "deviceRef" text, whatever it holds; SNAPSHOT_FAILED "The snapshot has no
// device reference" when it is not a string.
Result<std::string> meta_device_ref(const Json& meta);

// Builds the target of `arrangement` on the layout of snapshot folder `snapshot_dir`. The errors
// of reading the snapshot, then of the builder, then of the device reference, unchanged.
Result<ArrangementPreview> plan_arrangement(std::string_view snapshot_dir, const Json& arrangement);

}  // namespace zpk::planning
