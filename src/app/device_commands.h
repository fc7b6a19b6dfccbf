// The device reading commands: the probe with the compatibility decision, the read of the Home
// Screen into a snapshot, a device's snapshot list and a snapshot's installed apps. Each first
// requires a fresh session; none changes the phone.
#pragma once

#include <string>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "core/json.h"

namespace zpk::app {

struct AppState;

// The newest snapshots of the device named by `device_ref`.
asio::awaitable<Result<Json>> device_snapshots(AppState& state, std::string device_ref);

}  // namespace zpk::app
