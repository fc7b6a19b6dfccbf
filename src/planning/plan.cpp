/*
 * Turns an edited arrangement into a plan by loading the snapshot, building the target layout from
 * it and hashing both, with the first error ending the work.
 */
#include "planning/plan.h"

#include "arrange/arrangement.h"
#include "arrange/builder.h"
#include "snapshot/hashes.h"
#include "snapshot/snapshot_store.h"

namespace zpk::planning {

Result<std::string> meta_device_ref(const Json& meta) {
  if (meta.is_object()) {
    const auto it = meta.find("deviceRef");
    if (it != meta.end() && it->is_string()) return it->get<std::string>();
  }
  return fail("SNAPSHOT_FAILED", "The snapshot has no device reference");
}

Result<ArrangementPreview> plan_arrangement(std::string_view snapshot_dir, const Json& arrangement) {
  const snapshot::StoredState state = ZPK_TRY(snapshot::load_state(snapshot_dir));
  const Json* stored_metrics = json_member(state.meta, "metrics");
  // Missing metrics become null. The same value goes to the builder and into the plan's detail, so
  // a later rebuild starts from the same input.
  Json metrics = stored_metrics ? *stored_metrics : Json(nullptr);
  const arrange::BuildResult built =
      ZPK_TRY(arrange::build(state.layout.containers, arrangement, metrics));
  std::string baseline = ZPK_TRY(snapshot::state_hash(state.layout.containers));
  std::string target = ZPK_TRY(snapshot::state_hash(built.target.containers));
  // The hashes are compared before the return statement moves both strings into the plan.
  const bool unchanged = baseline == target;
  std::string device = ZPK_TRY(meta_device_ref(state.meta));
  return ArrangementPreview{
      Plan{std::move(device), std::string(snapshot_dir), std::move(baseline), std::move(target),
           ArrangementDetail{arrangement, std::move(metrics)}},
      built.report, unchanged};
}

}  // namespace zpk::planning
