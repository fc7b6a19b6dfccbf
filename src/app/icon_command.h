// The icon command: the app icons of one snapshot's Home Screen, as base64 PNG keyed by bundle
// identifier, from the device's icon cache. Only icons that were never cached are asked of the
// phone, over one SpringBoard connection under DEVICE_LOCK; a call that finds every icon cached
// takes no lock and sends nothing. Fetching is best effort: an icon that cannot be had is left
// out of the reply.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

#include "core/app_error.h"
#include "core/bytes.h"
#include "core/json.h"
#include "device/lock.h"
#include "device/timeout.h"
#include "device/usbmux.h"

namespace zpk::app {

struct AppState;

// The smallest refused icon: accepted replies are PNG data of at most 1,999,999 bytes.
inline constexpr std::size_t kIconSizeLimit = 2'000'000;

// What the command runs on. Production passes the runtime's blocking pool and keeps the rest;
// tests point it at a simulated phone, a lock of their own and short deadlines.
struct IconContext {
  asio::thread_pool& pool;
  std::string socket_path = std::string(device::kUsbmuxdSocketPath);
  device::DeviceLock* lock = &device::DEVICE_LOCK;
  std::chrono::milliseconds lock_wait = device::kLockWait;
  // The turn of the cache writes. Commands that ran at once for one phone fetch the same missing
  // icons and write them under the same temporary names, so their writes take turns; the
  // application's turn is AppState::icon_writes. None: the caller is the only writer.
  device::DeviceLock* writes = nullptr;
  device::Duration connect_deadline = std::chrono::seconds(30);
  device::Duration request_deadline = std::chrono::seconds(10);
};

// Whether a getIconPNGData reply is kept: at least the 4 signature bytes 89 50 4E 47 and below
// kIconSizeLimit bytes.
bool acceptable_icon(BytesView png);

struct FetchedIcon {
  std::string id;
  Bytes png;
};

// The phone phase: takes the lock, finds the phone, opens SpringBoard services and asks for
// each identifier in turn, each request under its own deadline. A refused reply or a failed
// request skips that icon; an expired deadline or a lost connection ends the loop with what was
// fetched. The connection is closed and the lock freed before this returns. Fails only when the
// lock, the phone or the connection cannot be had.
asio::awaitable<Result<std::vector<FetchedIcon>>> fetch_icons(std::string udid,
                                                              std::vector<std::string> ids,
                                                              const IconContext& context);

// The command's work once the session is checked: checks the UDID, loads the snapshot and its
// device reference, fetches the missing icons, writes them to the cache once the lock is free
// again, and answers every cached icon of the layout.
asio::awaitable<Result<Json>> snapshot_icons(std::string udid, std::string snapshot_dir,
                                             const IconContext& context);

// The command: requires the session, then snapshot_icons.
asio::awaitable<Result<Json>> device_icons(AppState& state, std::string udid,
                                           std::string snapshot_dir, const IconContext& context);

}  // namespace zpk::app
