// Capturing a snapshot: the one way the program reads the phone's Home Screen.
//
// A capture reads the icon state (SpringBoard's raw reply), the device facts, the icon metrics
// and, when asked, the installed-app list; parses, checks and summarises the icon state before
// anything is written (a reply that is not a layout leaves no folder); writes a new snapshot
// folder; and answers the CaptureResult that the front end builds its editable layout from.
//
//   capture         takes DEVICE_LOCK itself (at most the lock wait, then BUSY), captures with
//                   the app list, and frees the lock on every path. Never call it while holding
//                   the lock: it would wait for itself.
//   capture_locked  the same work for a caller that already holds DEVICE_LOCK.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

#include "core/app_error.h"
#include "core/bytes.h"
#include "core/json.h"
#include "device/lock.h"
#include "device/lockdown.h"
#include "device/timeout.h"
#include "device/usbmux.h"
#include "snapshot/atomic_file.h"
#include "snapshot/layout.h"
#include "snapshot/snapshot_files.h"

namespace zpk::snapshot {

enum class WithInventory : bool { No = false, Yes = true };

// The deadlines of the capture's device steps (finding the device and the app list keep theirs).
struct CaptureLimits {
  device::Duration lockdown = device::kLockdownStepLimit;  // each step of the lockdown session
  device::Duration get_value = std::chrono::seconds(30);
  device::Duration springboard = std::chrono::seconds(30);
  device::Duration icon_state = std::chrono::seconds(30);
  device::Duration metrics = std::chrono::seconds(30);
};

// What a capture runs on. Production passes the runtime's blocking pool and keeps the rest;
// tests point it at a simulated phone, a fixed clock and short deadlines.
struct CaptureContext {
  asio::thread_pool& pool;
  std::string socket_path = std::string(device::kUsbmuxdSocketPath);
  Clock clock = std::chrono::system_clock::now;
  CaptureLimits limits = {};
  device::DeviceLock* lock = &device::DEVICE_LOCK;
  std::chrono::milliseconds lock_wait = device::kLockWait;
  const FileOps* files = &real_file_ops();
};

// What the phone said, before anything is parsed.
struct IconStateRead {
  Bytes raw;                       // getIconState's reply body, byte for byte
  Json device;                     // {"BuildVersion", "ProductType", "ProductVersion"}, null when missing
  Json metrics;                    // the icon metrics, or null when they could not be read
  std::optional<Json> inventory;   // {"apps": [...]}, only when asked for
};

struct CapturedSnapshot {
  Layout layout;
  std::string snapshot_dir;        // "snapshotDir" of the snapshot record
  Json result;                     // the CaptureResult
  std::optional<Json> inventory;   // what was written to "inventory.json"
};

// The device traffic of a capture, each step under its own deadline. The metrics never fail the
// read; every other failure is returned (TIMEOUT, a mapped device error, or the errors of
// find_device, lockdown_session and browse). The caller holds DEVICE_LOCK.
asio::awaitable<Result<IconStateRead>> read_icon_state(std::string udid, WithInventory inventory,
                                                       const CaptureContext& context);

// read_icon_state, parse_raw (INCOMPLETE_READ, before any file is written), fidelity,
// summarize, then write_snapshot. The caller holds DEVICE_LOCK for the whole call.
asio::awaitable<Result<CapturedSnapshot>> capture_locked(std::string udid, std::string label,
                                                         WithInventory inventory,
                                                         const CaptureContext& context);

// Takes the lock, runs capture_locked with the app list, frees the lock and answers the
// CaptureResult: {"device", "deviceRef", "fidelity", "inventoryCount", "metrics", "observedAt",
// "snapshot", "summary"}.
asio::awaitable<Result<Json>> capture(std::string udid, std::string label,
                                      const CaptureContext& context);

}  // namespace zpk::snapshot
