/*
 * Splits app deletion into a preview and a commit joined by a plan token. The preview builds the
 * plan from the snapshot and stores it with the phone's udid. The commit gets both back by the
 * token, so its caller names neither a phone nor a selection.
 */
#include "app/uninstall_commands.h"

#include <utility>
#include <variant>

#include "app/app_state.h"
#include "app/write_gate.h"
#include "auth/session.h"
#include "planning/uninstall.h"
#include "writer/deletion_run.h"

namespace zpk::app {

asio::awaitable<Result<Json>> device_prepare_uninstall(AppState& state, std::string udid,
                                                       std::string snapshot_dir,
                                                       std::vector<std::string> bundle_ids,
                                                       const writer::WriteContext& context) {
  ZPK_CO_CHECK(co_await auth::require_session(state.auth));
  ZPK_CO_CHECK(co_await require_writable(state, udid, context.capture.socket_path));
  ZPK_CO_TRY(planning::Plan plan, planning::plan_uninstall(snapshot_dir, bundle_ids));
  Json apps(std::get<planning::UninstallDetail>(plan.detail).selected_apps);
  // The app list was copied out of the plan above because the plan is moved into the store here.
  std::string token = store_plan(state.plans, std::move(plan), std::move(udid), true);
  Json reply = {{"apps", std::move(apps)}, {"planToken", std::move(token)}};
  co_return reply;
}

asio::awaitable<Result<Json>> device_commit_uninstall(AppState& state, std::string plan_token,
                                                      bool acknowledge_data_loss,
                                                      const writer::WriteContext& context) {
  ZPK_CO_CHECK(co_await auth::require_session(state.auth));
  ZPK_CO_TRY(PlanEntry entry, take_plan(state.plans, plan_token, {PlanKind::Uninstall}));
  if (!acknowledge_data_loss) {
    co_return fail("AUTH_REQUIRED", "Confirm that app data may be deleted. Nothing was deleted.");
  }
  // The phone's state may have changed since the preview, so the gate runs again, on the udid kept
  // with the plan. The udid is copied because the run below still needs it.
  ZPK_CO_CHECK(co_await require_writable(state, entry.udid, context.capture.socket_path));
  co_return co_await writer::uninstall_apps(entry.udid, std::string(kDeletionConsent), entry.plan,
                                            context);
}

}  // namespace zpk::app
