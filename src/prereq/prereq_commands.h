// The commands that find the attached iPhones and tell the front end whether the iPhone service
// is there, and the refusals of the commands that serve only the other operating system's
// edition.
#pragma once

#include <string>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "core/json.h"

namespace zpk::auth {
struct Auth;
}

namespace zpk::prereq {

// [{"udid", "connectionType": "USB"}, ...]: the phones usbmuxd lists as attached by USB, in its
// order. Requires a fresh session first; lists under a 30-second deadline without DEVICE_LOCK.
// Fails with the session's errors, "APPLE_SERVICE_UNAVAILABLE", "TIMEOUT" or a mapped error.
asio::awaitable<Result<Json>> device_discover(auth::Auth& auth, std::string socket_path);

// {"state": "running"} when a Unix stream connection to the usbmuxd socket at `socket_path`
// can be opened (it is closed at once), else {"state": "stopped"}. Never fails; blocks the
// calling thread for the connect.
Json apple_software_status(const std::string& socket_path);

// UNSUPPORTED "Apple Devices is only used on Windows.": the answer of install_apple_devices,
// open_apple_devices and open_apple_devices_store on this system.
AppError apple_devices_unsupported();

}  // namespace zpk::prereq
