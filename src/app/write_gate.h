// The write gate: the one check before every change of the phone and before every preview that
// could lead to one. It passes only when a fresh probe finds the phone paired and trusted and
// the compatibility decision for its model and iOS build is "validated". It changes nothing;
// the probe takes and frees DEVICE_LOCK, the decision runs without it.
#pragma once

#include <string>

#include <asio/awaitable.hpp>

#include "core/app_error.h"

namespace zpk::app {

struct AppState;

// Fails with the probe's own error; TRUST_REQUIRED "Unlock your iPhone and tap Trust, then try
// again." unless the probe's "readiness" is "ready"; UNSUPPORTED "Cobbleton is still being
// tested with iOS <version>, so applying changes is turned off for now. Reading still works."
// unless the decision is "validated" (<version> is the probe's "productVersion", or "this
// version" when that is not a text). Must not be called while holding DEVICE_LOCK.
asio::awaitable<Result<void>> require_writable(AppState& state, std::string udid,
                                               std::string socket_path);

}  // namespace zpk::app
