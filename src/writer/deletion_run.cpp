/*
 * Runs an approved app deletion as one coroutine built around a map from bundle id to status.
 * Classification fills the map for apps that cannot be deleted, the request loop fills it for the
 * others, and the last pass walks the ids in plan order, settles the entries against a fresh app
 * list and derives the outcome. Each request reduces to a status and an optional stop code, which
 * tells the loop whether to go on. Once the first journal event is written, later events go
 * through note, so a journal that cannot be written no longer ends the run.
 */
#include "writer/deletion_run.h"

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "device/apps.h"
#include "device/lock.h"
#include "snapshot/data_paths.h"
#include "unicode/text.h"

namespace zpk::writer {

namespace {

using snapshot::WithInventory;

// One Uninstall request. Its failure is also kept in `failure`, so that a refusal can be told
// from other failures after the deadline around it has mapped the error.
asio::awaitable<device::DeviceResult<void>> ask_uninstall(
    device::DeviceStream& proxy, std::string bundle_id,
    std::optional<device::DeviceError>* failure) {
  auto done = co_await device::uninstall_app(proxy, std::move(bundle_id));
  // This stays empty when the deadline ends the request before it reports an error, so an empty
  // `failure` beside a failed result means there was no refusal.
  if (!done) *failure = done.error();
  co_return done;
}

// The status of one requested app: "requested", "refused" with its text, or "unknown" with the
// code of the failure, which then also stops the run.
struct RequestOutcome {
  // An object with "status" and, depending on the case, "error" or "message"; it becomes the base
  // of the app's entry in the answer.
  Json status;
  // Empty after "requested" and "refused", so the loop goes on to the next app.
  std::optional<std::string> stop;
};

// Looks up the device and connects anew for each app, so nothing of an earlier request's
// connection is reused. Connecting and asking have separate deadlines.
asio::awaitable<RequestOutcome> request_uninstall(const std::string& udid, const std::string& id,
                                                  const WriteContext& context) {
  // The same code goes into the status and into `stop`, so the apps skipped afterwards name the
  // failure that stopped the run as their "reason".
  auto failed = [](const AppError& error) {
    return RequestOutcome{Json{{"error", error.code}, {"status", "unknown"}}, error.code};
  };
  auto handle = co_await device::find_device(udid, context.capture.socket_path);
  if (!handle) co_return failed(handle.error());
  auto proxy = co_await device::with_timeout(context.uninstall_connect,
                                             device::installation_proxy_connect(*handle));
  if (!proxy) co_return failed(proxy.error());
  std::optional<device::DeviceError> failure;
  const auto done =
      co_await device::with_timeout(context.uninstall_request, ask_uninstall(*proxy, id, &failure));
  // Closed before the result is examined, so the success, refusal and failure returns below all
  // leave the connection closed.
  proxy->close();
  if (done) co_return RequestOutcome{Json{{"status", "requested"}}, std::nullopt};
  // Only the phone's own InstallFailed answer counts as a refusal. The kept device error decides
  // this, since `done` holds the error as mapped by the deadline.
  if (!failure || failure->kind != device::DeviceErrorKind::InstallFailed) {
    co_return failed(done.error());
  }
  // A refusal text of 250 characters is kept as its first 200.
  const std::string text = device::error_text(*failure);
  co_return RequestOutcome{
      Json{{"message", std::string(unicode::first_scalars(text, kRefusalLimit))},
           {"status", "refused"}},
      std::nullopt};
}

asio::awaitable<Result<Json>> fresh_app_list(const std::string& udid,
                                             const std::string& socket_path) {
  ZPK_CO_TRY(const device::DeviceHandle handle, co_await device::find_device(udid, socket_path));
  co_return co_await device::browse(handle);
}

// Refused and unknown requests are settled too, because the app list and not the reply decides
// whether the app is gone. "notInstalled", "notEligible" and "notAttempted" stay as they are,
// since no request was sent for them.
bool needs_settling(const Json& status) {
  const std::string s = json_text(status, "status");
  return s == "requested" || s == "refused" || s == "unknown";
}

}  // namespace

std::map<std::string, Json> by_id(const Json* apps) {
  std::map<std::string, Json> index;
  // A null pointer stands for a snapshot without an inventory or an inventory without "apps".
  if (!apps || !apps->is_array()) return index;
  for (const Json& app : *apps) {
    const Json* id = json_member(app, "CFBundleIdentifier");
    if (id && id->is_string()) index[id->get<std::string>()] = app;
  }
  return index;
}

asio::awaitable<Result<Json>> uninstall_apps(std::string udid, std::string consent,
                                             const planning::Plan& plan,
                                             const WriteContext& context) {
  const snapshot::CaptureContext& capture = context.capture;

  // 1 to 3: the lock (held to the end), the kind and the device.
  ZPK_CO_TRY(const device::DeviceLockGuard guard,
             co_await device::lock_device(*capture.lock, capture.lock_wait));
  // The plan's kind and device are checked before the journal exists, so a plan refused here
  // leaves no journal file and takes no snapshot.
  const auto* detail = std::get_if<planning::UninstallDetail>(&plan.detail);
  if (!detail) co_return fail("HOST", "Wrong plan kind");
  if (snapshot::device_ref(udid) != plan.device_reference) {
    co_return fail("CONFLICT", "Plan was made for a different device");
  }

  // 4 to 7: the journal, the fresh read with its app list, the first event.
  Journal journal(context.journal_env(), plan.device_reference, "uninstall", std::move(consent));
  ZPK_CO_TRY(const snapshot::CapturedSnapshot pre,
             co_await snapshot::capture_locked(udid, "preuninstall", WithInventory::Yes, capture));
  const std::map<std::string, Json> installed =
      by_id(pre.inventory ? json_member(*pre.inventory, "apps") : nullptr);
  Json validating = {{"fromSnapshot", plan.snapshot_dir}, {"preSnapshot", pre.snapshot_dir}};
  // Unlike the later events, this one must succeed: without a journal file on disk no app is asked
  // to go.
  ZPK_CO_CHECK(co_await journal.record(std::move(validating), state::kValidating));

  // 8: classification, in plan order.
  std::vector<std::string> ids;
  // The map sorts by id, so plan order is kept separately in `ids`.
  std::map<std::string, Json> statuses;
  std::vector<std::string> to_delete;
  for (const Json& row : detail->selected_apps) {
    std::string id = json_text(row, "bundleId");
    // One entry per plan row, skipped or not, so that index i in the settlement loop also finds
    // the row's name in selected_apps.
    ids.push_back(id);
    const auto record = installed.find(id);
    if (record == installed.end()) {
      // Counts as gone when the outcome is decided, so an app removed by hand since the plan was
      // made does not spoil "verified".
      statuses[id] = Json{{"status", "notInstalled"}};
    } else if (const Json* type = json_member(record->second, "ApplicationType");
               !type || *type != "User") {
      // A record without "ApplicationType" lands here as well: deletion needs a positive "User".
      statuses[id] = Json{{"status", "notEligible"}};
    } else {
      to_delete.push_back(std::move(id));
    }
  }

  // 9: one request at a time; the first failure other than a refusal stops the run.
  std::optional<std::string> stopped;
  // After a stop the loop keeps walking, so that the remaining apps get a status. If the second of
  // three apps fails with code X, the first is "requested", the second "unknown" and the third
  // "notAttempted" with reason X.
  for (const std::string& id : to_delete) {
    if (stopped) {
      statuses[id] = Json{{"reason", *stopped}, {"status", "notAttempted"}};
      continue;
    }
    // Noted before the request, so a run that dies midway leaves the id it was working on in the
    // journal.
    co_await journal.note(event_of("bundleId", id), state::kUninstalling);
    RequestOutcome outcome = co_await request_uninstall(udid, id, context);
    statuses[id] = std::move(outcome.status);
    stopped = std::move(outcome.stop);
  }
  // Records the raw statuses, before settlement replaces them.
  co_await journal.note(event_of("requested", Json(statuses)), state::kVerifying);

  // 11: the fresh app list, read even when nothing was requested.
  std::optional<std::map<std::string, Json>> fresh;
  auto listed = co_await fresh_app_list(udid, capture.socket_path);
  if (listed) {
    // An engaged map means the phone was listed; nullopt means it was not, and then absence from
    // the list proves nothing.
    fresh = by_id(json_member(*listed, "apps"));
  } else {
    co_await journal.note(event_of("error", listed.error().code), state::kOutcomeUnknown);
  }

  // 12 and 13: settlement in plan order, then the outcome.
  Json apps = Json::array();
  bool unknown = false;
  bool all_gone = true;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto found = statuses.find(ids[i]);
    Json entry = found == statuses.end() ? Json::object() : found->second;
    if (needs_settling(entry)) {
      std::string settled = "deleted";
      if (!fresh) {
        settled = "unknown";
      } else if (fresh->contains(ids[i])) {
        settled = "stillInstalled";
      }
      // Only "status" is replaced, so a refusal keeps its "message" and a failed request its
      // "error", even when the app turns out to be deleted.
      entry["status"] = std::move(settled);
    }
    const Json* name = json_member(detail->selected_apps[i], "name");
    entry["bundleId"] = ids[i];
    entry["name"] = name ? *name : Json(nullptr);
    const std::string status = json_text(entry, "status");
    // Judged on the settled status: a request that ended "unknown" no longer counts as such once a
    // fresh list was read.
    unknown = unknown || status == "unknown";
    all_gone = all_gone && (status == "deleted" || status == "notInstalled");
    apps.push_back(std::move(entry));
  }
  // "outcomeUnknown" takes precedence. One "deleted" and one "notInstalled" give "verified";
  // adding a "notEligible" app gives "partial".
  const std::string outcome = unknown ? "outcomeUnknown" : all_gone ? "verified" : "partial";

  // 14 and 15: the last snapshot and the last event.
  auto post = co_await snapshot::capture_locked(udid, "postuninstall", WithInventory::No, capture);
  // A failed last snapshot only leaves null here; the outcome rests on the app list.
  const Json post_snapshot = post ? Json(post->snapshot_dir) : Json(nullptr);
  // `apps` is copied into the event because the answer below still needs it.
  Json last = {{"apps", apps}, {"postSnapshot", post_snapshot}};
  co_await journal.note(std::move(last), outcome);

  Json result = {{"apps", std::move(apps)},
                 {"journal", journal.path()},
                 {"outcome", outcome},
                 {"postSnapshot", post_snapshot}};
  co_return result;
}

}  // namespace zpk::writer
