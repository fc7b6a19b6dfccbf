// The compatibility notice: records at the backend that the signed-in owner wants to hear when
// writing is supported for the attached phone's model and iOS build. It changes nothing on the
// phone; DEVICE_LOCK is held only inside the probe, never across the request.
#pragma once

#include <string>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "core/json.h"

namespace zpk::app {

struct AppState;

// Probes the phone and inserts {"build_version", "product_type", "product_version"} into
// "support_requests". Answers null on success and also when the backend answers 409 (the
// request is already recorded). HOST "Couldn't read this iPhone's model and iOS version" when
// the probe has no model or build text; the session's, the probe's and the request's errors.
asio::awaitable<Result<Json>> compat_notify(AppState& state, std::string udid,
                                            std::string socket_path);

}  // namespace zpk::app
