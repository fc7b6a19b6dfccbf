/*
 * Answers a snapshot's icons from a folder of cached files, filling the gaps from the phone first.
 * The folder comes from the snapshot's own deviceRef and the identifiers from the leaves of its
 * layout, and missing_icons decides whether the phone is contacted at all. What fetch_icons brings
 * back goes to disk, and the reply is then read from the folder alone, so new and old icons take
 * the same path. A failed lock, connection or cache write ends the command with its error, while
 * an icon that is refused or unreadable is just absent.
 */
#include "app/icon_command.h"

#include <filesystem>
#include <optional>
#include <utility>

#include "app/app_state.h"
#include "auth/session.h"
#include "core/base64.h"
#include "device/icons.h"
#include "device/probe.h"
#include "device/springboard.h"
#include "preserve/preservation.h"
#include "snapshot/atomic_file.h"
#include "snapshot/pool_step.h"
#include "snapshot/posix_files.h"
#include "snapshot/snapshot_store.h"

namespace zpk::app {
namespace {

// One icon request whose own failure is a value, so that the deadline around it reports only
// its expiry.
asio::awaitable<device::DeviceResult<device::DeviceResult<Bytes>>> ask_icon(
    device::DeviceStream& springboard, std::string id) {
  // in_place wraps the request's result, success or failure, as the value of a successful outer
  // result. A refused icon therefore reaches fetch_icons as an inner error, apart from a timeout
  // in the outer one.
  co_return device::DeviceResult<device::DeviceResult<Bytes>>(
      std::in_place, co_await device::icon_png_data(springboard, std::move(id)));
}

// The failures after which the connection is of no further use.
bool connection_lost(const device::DeviceError& error) {
  return error.kind == device::DeviceErrorKind::Socket ||
         error.kind == device::DeviceErrorKind::NoConnection;
}

}  // namespace

bool acceptable_icon(BytesView png) {
  return png.size() >= 4 && png.size() < kIconSizeLimit && png.substr(0, 4) == "\x89PNG";
}

asio::awaitable<Result<std::vector<FetchedIcon>>> fetch_icons(std::string udid,
                                                              std::vector<std::string> ids,
                                                              const IconContext& context) {
  ZPK_CO_TRY(device::DeviceLockGuard guard,
             co_await device::lock_device(*context.lock, context.lock_wait));
  ZPK_CO_TRY(const device::DeviceHandle handle,
             co_await device::find_device(std::move(udid), context.socket_path));
  ZPK_CO_TRY(device::DeviceStream springboard,
             co_await device::with_timeout(context.connect_deadline,
                                           device::springboard_connect(handle)));
  std::vector<FetchedIcon> fetched;
  for (std::string& id : ids) {
    auto reply = co_await device::with_timeout(context.request_deadline, ask_icon(springboard, id));
    if (!reply) break;  // the deadline expired: the rest is not asked for
    if (!*reply) {
      // A lost connection would fail the later requests as well, so the loop stops; another error
      // costs this identifier alone.
      if (connection_lost(reply->error())) break;
      continue;
    }
    if (acceptable_icon(**reply)) fetched.push_back({std::move(id), std::move(**reply)});
  }
  // Closed before the lock is given up, so the next holder starts after this connection was told
  // to close.
  springboard.close();
  guard.release();
  co_return fetched;
}

asio::awaitable<Result<Json>> snapshot_icons(std::string udid, std::string snapshot_dir,
                                             const IconContext& context) {
  ZPK_CO_CHECK(device::check_udid(udid));
  ZPK_CO_TRY(const snapshot::StoredState stored, snapshot::load_state(snapshot_dir));
  ZPK_CO_TRY(const std::filesystem::path folder,
             device::icons_folder(json_text(stored.meta, "deviceRef")));

  const auto items = preserve::leaves(stored.layout.containers);
  const std::set<std::string> ids = device::icon_ids(items);
  std::vector<std::string> missing = device::missing_icons(ids, folder);

  if (!missing.empty()) {
    ZPK_CO_TRY(std::vector<FetchedIcon> fetched,
               co_await fetch_icons(std::move(udid), std::move(missing), context));
    // In the order fetched, as write_atomic one after the other, made durable together.
    std::vector<snapshot::FileWrite> files;
    files.reserve(fetched.size());
    for (const FetchedIcon& icon : fetched) {
      files.push_back({device::icon_path(folder, icon.id), icon.png});
    }
    // Starts empty and takes hold only when a writes lock is given. It lives to the end of this
    // block, so it covers the whole batch write and is gone before the files are read back.
    device::DeviceLockGuard turn;
    if (context.writes) {
      ZPK_CO_TRY(turn, co_await device::lock_device(*context.writes, context.lock_wait));
    }
    ZPK_CO_CHECK(co_await snapshot::write_atomic_all(context.pool, files));
  }

  // The lambda borrows ids and folder from this coroutine's frame, which stays alive while the
  // co_await is suspended.
  auto read = co_await snapshot::on_pool(context.pool, [&ids, &folder] {
    Json reply = Json::object();
    for (const std::string& id : ids) {
      auto bytes = snapshot::posix::read_all(device::icon_path(folder, id));
      if (bytes) reply[id] = base64_encode(*bytes);
    }
    return reply;
  });
  // A failure of the pool step itself answers an empty object, not an error.
  co_return std::move(read).value_or(Json::object());
}

asio::awaitable<Result<Json>> device_icons(AppState& state, std::string udid,
                                           std::string snapshot_dir, const IconContext& context) {
  ZPK_CO_CHECK(co_await auth::require_session(state.auth));
  co_return co_await snapshot_icons(std::move(udid), std::move(snapshot_dir), context);
}

}  // namespace zpk::app
