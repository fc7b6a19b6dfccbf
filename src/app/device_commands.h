// The device reading commands: the probe with the compatibility decision, the read of the Home
// Screen into a snapshot, a device's snapshot list and a snapshot's installed apps. Each first
// requires a fresh session; none changes the phone.
#pragma once

#include <string>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "core/json.h"
#include "snapshot/capture.h"

namespace zpk::app {

struct AppState;

// The probe object of the phone with this UDID, with "writeSupport" added once DEVICE_LOCK has
// been freed again: "validated", "unknown" or "blocked".
asio::awaitable<Result<Json>> device_probe(AppState& state, std::string udid,
                                           std::string socket_path);

// A capture labelled "read", with the installed apps: the CaptureResult. The UDID is checked
// before the phone is contacted.
asio::awaitable<Result<Json>> device_read_layout(AppState& state, std::string udid,
                                                 const snapshot::CaptureContext& context);

// The newest snapshots of the device named by `device_ref`.
asio::awaitable<Result<Json>> device_snapshots(AppState& state, std::string device_ref);

// The installed apps recorded in the snapshot folder.
asio::awaitable<Result<Json>> device_apps(AppState& state, std::string snapshot_dir);

}  // namespace zpk::app
