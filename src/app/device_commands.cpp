/*
 * Each command asks for a session before it touches the phone or a snapshot, then hands the work
 * to a single call. Only device_probe goes on to work with the answer, adding the write support to
 * it.
 */
#include "app/device_commands.h"

#include "app/app_state.h"
#include "auth/session.h"
#include "compat/state_write_support.h"
#include "device/probe.h"
#include "planning/uninstall.h"
#include "snapshot/snapshot_store.h"

namespace zpk::app {

asio::awaitable<Result<Json>> device_probe(AppState& state, std::string udid,
                                           std::string socket_path) {
  ZPK_CO_CHECK(co_await auth::require_session(state.auth));
  auto probe = co_await device::probe_device(std::move(udid), std::move(socket_path));
  // Returns the probe's own error, so that the lines below can dereference the result and a failed
  // probe costs no compatibility lookup.
  if (!probe) co_return std::move(probe);
  // The lock is free again here: the table may take a network request.
  const compat::WriteSupport support = co_await compat::write_support(state, *probe);
  (*probe)["writeSupport"] = std::string(compat::to_text(support));
  co_return std::move(probe);
}

asio::awaitable<Result<Json>> device_read_layout(AppState& state, std::string udid,
                                                 const snapshot::CaptureContext& context) {
  ZPK_CO_CHECK(co_await auth::require_session(state.auth));
  // Comes after the session check, so a signed-out caller gets the session's error even when the
  // UDID is malformed.
  ZPK_CO_CHECK(device::check_udid(udid));
  co_return co_await snapshot::capture(std::move(udid), "read", context);
}

asio::awaitable<Result<Json>> device_snapshots(AppState& state, std::string device_ref) {
  ZPK_CO_CHECK(co_await auth::require_session(state.auth));
  // Nothing is awaited after the session check: the list is put together on the thread running
  // this coroutine.
  co_return snapshot::list(device_ref);
}

asio::awaitable<Result<Json>> device_apps(AppState& state, std::string snapshot_dir) {
  ZPK_CO_CHECK(co_await auth::require_session(state.auth));
  co_return planning::app_list(snapshot_dir);
}

}  // namespace zpk::app
