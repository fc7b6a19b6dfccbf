/*
 * Reads a phone's icon state and turns it into a stored snapshot plus a JSON answer. The public
 * entry takes the device lock and hands over to the locked variant, which first gathers all device
 * replies, then derives layout, fidelity and summary from the raw bytes, and only then writes.
 * Each step needs the one before it, and an error ends the chain, except for the icon metrics,
 * which become null. Values shared by the stored metadata and the answer are computed once, so the
 * two agree.
 */
#include "snapshot/capture.h"

#include <utility>

#include "core/time.h"
#include "device/apps.h"
#include "device/lockdown.h"
#include "device/springboard.h"
#include "plist/to_json.h"
#include "snapshot/data_paths.h"
#include "snapshot/hashes.h"
#include "snapshot/summary.h"

namespace zpk::snapshot {

namespace {

// The three device facts of the lockdown values; a missing one (or values that are not a
// dictionary) is null.
Json device_facts(const plist::Value& values) {
  // All three keys are present in the result even when the phone sent none of them, so readers can
  // tell a null fact without testing for the key.
  Json facts = Json::object();
  const plist::Dict* dict = values.as_dict();
  for (const char* key : {"BuildVersion", "ProductType", "ProductVersion"}) {
    const plist::Value* value = dict == nullptr ? nullptr : dict->find(key);
    facts[key] = value == nullptr ? Json(nullptr) : plist::plist_to_json(*value);
  }
  return facts;
}

}  // namespace

asio::awaitable<Result<IconStateRead>> read_icon_state(std::string udid, WithInventory inventory,
                                                       const CaptureContext& context) {
  const CaptureLimits& limits = context.limits;
  ZPK_CO_TRY(const device::DeviceHandle handle,
             co_await device::find_device(std::move(udid), context.socket_path));
  // The session stays in scope until this coroutine ends, so its stream outlives the GetValue
  // request that uses it.
  ZPK_CO_TRY(device::LockdownSession session,
             co_await device::lockdown_session(handle, limits.lockdown));
  // One GetValue without key or domain: every lockdown value.
  ZPK_CO_TRY(const plist::Value values,
             co_await device::with_timeout(limits.get_value,
                                           device::lockdown_get_value(session.stream)));
  IconStateRead read;
  read.device = device_facts(values);

  // SpringBoard is reached through a second stream opened from the same handle; the icon state and
  // then the metrics are requested over it, one after the other.
  ZPK_CO_TRY(device::DeviceStream springboard,
             co_await device::with_timeout(limits.springboard, device::springboard_connect(handle)));
  ZPK_CO_TRY(read.raw, co_await device::with_timeout(limits.icon_state,
                                                     device::get_icon_state(springboard)));
  // Metrics are a nicety: any failure, the deadline included, leaves them null.
  const auto metrics = co_await device::with_timeout(
      limits.metrics, device::home_screen_icon_metrics(springboard));
  read.metrics = metrics ? plist::plist_to_json(plist::Value(*metrics)) : Json(nullptr);

  // Without a request for it the inventory stays empty, which later yields a null count. Unlike
  // the metrics, a failed browse fails the whole read, although the icon state has already
  // arrived.
  if (inventory == WithInventory::Yes) {
    ZPK_CO_TRY(read.inventory, co_await device::browse(handle));
  }
  co_return read;
}

asio::awaitable<Result<CapturedSnapshot>> capture_locked(std::string udid, std::string label,
                                                         WithInventory inventory,
                                                         const CaptureContext& context) {
  // The udid is copied here, not moved, because the device reference and the snapshot write below
  // still need it.
  ZPK_CO_TRY(IconStateRead read, co_await read_icon_state(udid, inventory, context));
  // Everything up to the write is computed first: a reply that is not a layout leaves nothing.
  ZPK_CO_TRY(Layout layout, parse_raw(read.raw));
  // Takes both the raw reply and the containers parsed from it, so it has to follow parse_raw; its
  // error also returns before anything is written.
  ZPK_CO_TRY(Json fidelity_record, fidelity(read.raw, layout.containers));
  Json summary = summarize(layout.containers);
  // The clock is read after the device replies are in, and this one string goes into both the
  // metadata and the answer.
  const std::string observed_at = rfc3339_micros(context.clock());

  SnapshotMeta meta;
  meta.counts = summary.value("counts", Json::object());
  meta.device = read.device;
  meta.device_ref = device_ref(udid);
  meta.fidelity = fidelity_record;
  meta.label = label;
  meta.metrics = read.metrics;
  meta.observed_at = observed_at;
  meta.page_count = summary.value("pageCount", std::int64_t{0});

  std::optional<SnapshotInventory> stored;
  std::optional<Json> written_inventory;
  // The JSON copy is made before the inventory is moved into write_snapshot; afterwards the
  // moved-from value could not be relied on.
  if (read.inventory) {
    stored = SnapshotInventory{read.inventory->value("apps", Json::array())};
    written_inventory = stored->to_json();
  }
  // Null means the app list was not read, while 0 means it was read and held no apps. It too must
  // be counted before the move below.
  const Json inventory_count =
      stored ? Json(static_cast<std::uint64_t>(stored->apps.size())) : Json(nullptr);

  ZPK_CO_TRY(const SnapshotRecord record,
             co_await write_snapshot(context.pool, udid, label, read.raw, meta, std::move(stored),
                                     context.clock, *context.files));

  CapturedSnapshot captured;
  captured.snapshot_dir = record.snapshot_dir;
  // Moving out of read, fidelity_record and summary is possible only now: the write has finished,
  // and the metadata holds its own copies of what it needed.
  captured.result = {
      {"device", std::move(read.device)},
      {"deviceRef", meta.device_ref},
      {"fidelity", std::move(fidelity_record)},
      {"inventoryCount", inventory_count},
      {"metrics", std::move(read.metrics)},
      {"observedAt", observed_at},
      {"snapshot", record.to_json()},
      {"summary", std::move(summary)},
  };
  captured.layout = std::move(layout);
  captured.inventory = std::move(written_inventory);
  co_return captured;
}

asio::awaitable<Result<Json>> capture(std::string udid, std::string label,
                                      const CaptureContext& context) {
  ZPK_CO_TRY(const device::DeviceLockGuard guard,
             co_await device::lock_device(*context.lock, context.lock_wait));
  // The guard frees the lock when this frame ends, whatever the outcome.
  ZPK_CO_TRY(CapturedSnapshot captured,
             co_await capture_locked(std::move(udid), std::move(label), WithInventory::Yes, context));
  // The result is a member, so it would be copied without the explicit move. The layout and the
  // separate inventory are dropped here; only direct callers of capture_locked receive them.
  co_return std::move(captured.result);
}

}  // namespace zpk::snapshot
