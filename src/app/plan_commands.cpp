/*
 * Prepares changes of the Home Screen and commits them in a second call, linked by a token in
 * state.plans. Both previews check session and gate, plan, and store the plan with its phone and
 * an acknowledgement flag drawn from the report; an empty token in the reply means there is
 * nothing to commit. The commit takes the phone and the flag from the stored entry, so its caller
 * supplies only the token and the acknowledgement. restore_error and restore_report shape the
 * restore preview's refusal and report.
 */
#include "app/plan_commands.h"

#include <array>
#include <utility>

#include "app/app_state.h"
#include "app/write_gate.h"
#include "auth/session.h"
#include "planning/plan.h"
#include "planning/restore_plan.h"
#include "snapshot/capture.h"
#include "writer/layout_write.h"

namespace zpk::app {

namespace {

// The short prefix selects the errors to translate; the longer marker finds where the fixed
// sentence ends and its details begin.
constexpr std::string_view kItemsDiffer = "Items differ";
constexpr std::string_view kItemsDifferMarker = "Items differ between baseline and current layout";

}  // namespace

AppError restore_error(AppError error) {
  if (error.code != "CONFLICT" || !error.message.starts_with(kItemsDiffer)) return error;
  const std::size_t at = error.message.find(kItemsDifferMarker);
  // With an invented tail, "Items differ between baseline and current layout: 2 missing" leaves ":
  // 2 missing", which is appended to the new sentence. A message with the prefix but not the full
  // marker leaves nothing, and the new sentence stands alone.
  const std::string rest = at == std::string::npos
                               ? std::string()
                               : error.message.substr(at + kItemsDifferMarker.size());
  return AppError("RESTORE_ITEMS_DIFFER",
                  "This snapshot can't be restored exactly because the apps on your Home Screen "
                  "changed since it was saved" +
                      rest);
}

Json restore_report(const Json& return_to_home_screen, const Json& leave_out_gone,
                    const Json& keep_new_at_end, const Json& replace_web_clip,
                    const Json& new_apps_to_library) {
  const std::array<std::pair<const char*, const Json*>, 5> kinds = {{
      {"returnToHomeScreen", &return_to_home_screen},
      {"leaveOutGone", &leave_out_gone},
      {"keepNewAtEnd", &keep_new_at_end},
      {"replaceWebClip", &replace_web_clip},
      {"newAppsToLibrary", &new_apps_to_library},
  }};
  Json changes = Json::object();
  for (const auto& [kind, names] : kinds) {
    // An empty kind leaves no key, and the contains test below relies on that absence.
    if (!names->empty()) changes[kind] = *names;
  }
  Json experimental = Json::array();
  // With names only in leaveOutGone and newAppsToLibrary, changes holds both keys and experimental
  // is ["newAppsToLibrary"]. One entry here is enough to make the restore require an
  // acknowledgement.
  for (const char* kind : {"keepNewAtEnd", "replaceWebClip", "newAppsToLibrary"}) {
    if (changes.contains(kind)) experimental.push_back(kind);
  }
  return Json{{"blocked", Json::array()},
              {"changes", std::move(changes)},
              {"experimental", std::move(experimental)},
              {"unvalidated", Json::array()}};
}

asio::awaitable<Result<Json>> device_prepare_apply(AppState& state, std::string udid,
                                                   std::string snapshot_dir, Json arrangement,
                                                   const writer::WriteContext& context) {
  ZPK_CO_CHECK(co_await auth::require_session(state.auth));
  ZPK_CO_CHECK(co_await require_writable(state, udid, context.capture.socket_path));
  ZPK_CO_TRY(planning::ArrangementPreview preview,
             planning::plan_arrangement(snapshot_dir, arrangement));
  // Must be read while the report is still in the preview, as the reply below takes it by move.
  const bool acknowledge = json_has_entries(preview.report, "experimental");
  std::string token;
  if (!preview.unchanged) {
    token = store_plan(state.plans, std::move(preview.plan), std::move(udid), acknowledge);
  }
  Json reply = {{"baselineSnapshot", std::move(snapshot_dir)},
                {"planToken", std::move(token)},
                {"report", std::move(preview.report)},
                {"unchanged", preview.unchanged}};
  co_return reply;
}

asio::awaitable<Result<Json>> device_prepare_restore(AppState& state, std::string udid,
                                                     std::string snapshot_dir,
                                                     const writer::WriteContext& context) {
  ZPK_CO_CHECK(co_await auth::require_session(state.auth));
  ZPK_CO_CHECK(co_await require_writable(state, udid, context.capture.socket_path));
  // The snapshot captured here becomes the baseline the restore is planned against, so the plan
  // starts from the layout just read from the phone. udid is not moved, because store_plan needs
  // it later.
  ZPK_CO_TRY(const Json captured, co_await snapshot::capture(udid, "prerestore", context.capture));
  const Json* record = json_member(captured, "snapshot");
  // A missing "snapshot" member yields a null folder, so the one test below covers both absences
  // and a wrong type.
  const Json* folder = record ? json_member(*record, "snapshotDir") : nullptr;
  if (!folder || !folder->is_string()) co_return fail("HOST", "Unexpected snapshot response");
  const std::string baseline = folder->get<std::string>();

  auto planned = planning::plan_restore(snapshot_dir, baseline);
  if (!planned) co_return fail(restore_error(std::move(planned).error()));
  planning::RestorePreview& preview = *planned;

  // These four lists go both into the report and into the reply as members of their own, so they
  // are built once and copied; return_labels appears in the report only.
  const Json left_out(preview.left_out_labels);
  const Json added_at_end(preview.added_at_end_labels);
  const Json replaced(preview.replaced_labels);
  const Json to_library(preview.to_library_labels);
  Json report =
      restore_report(Json(preview.return_labels), left_out, added_at_end, replaced, to_library);
  const bool acknowledge = json_has_entries(report, "experimental");
  // Taken before the reply moves positions away. With no positions no plan is stored and the token
  // stays empty.
  const bool unchanged = preview.positions.empty();
  std::string token;
  if (!unchanged) {
    token = store_plan(state.plans, std::move(preview.plan), std::move(udid), acknowledge);
  }
  Json reply = {{"addedAtEnd", added_at_end},
                {"baselineSnapshot", baseline},
                {"layouts", std::move(preview.layouts)},
                {"leftOut", left_out},
                {"planToken", std::move(token)},
                {"preview", std::move(preview.positions)},
                {"replaced", replaced},
                {"report", std::move(report)},
                {"toLibrary", to_library},
                {"unchanged", unchanged}};
  co_return reply;
}

asio::awaitable<Result<Json>> device_commit_apply(AppState& state, std::string plan_token,
                                                  bool acknowledge_experimental,
                                                  const writer::WriteContext& context) {
  ZPK_CO_CHECK(co_await auth::require_session(state.auth));
  // The session is checked before this, so a call without one leaves the plan in the store.
  ZPK_CO_TRY(PlanEntry entry,
             take_plan(state.plans, plan_token, {PlanKind::Arrangement, PlanKind::Restore}));
  // The entry is already out of the store, so this refusal, like one by the gate below, costs the
  // token and a new preview is needed.
  if (entry.requires_acknowledgement && !acknowledge_experimental) {
    co_return fail("AUTH_REQUIRED",
                   "Untested changes need your acknowledgement. Nothing was written.");
  }
  ZPK_CO_CHECK(co_await require_writable(state, entry.udid, context.capture.socket_path));
  // Past the check above, the flag is true just when the plan needed an acknowledgement and got
  // it. An acknowledgement sent for a plan that needs none is passed on as false.
  co_return co_await writer::apply_plan(entry.udid, entry.plan, std::string(kReviewConsent),
                                        entry.requires_acknowledgement && acknowledge_experimental,
                                        context);
}

}  // namespace zpk::app
