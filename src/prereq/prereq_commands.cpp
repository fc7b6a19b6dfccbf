/*
 * Answers questions about attached devices as JSON, and checks the session before discovery lists
 * anything.
 */
#include "prereq/prereq_commands.h"

#include "auth/session.h"
#include "device/socket.h"
#include "device/usbmux.h"

namespace zpk::prereq {

asio::awaitable<Result<Json>> device_discover(auth::Auth& auth, std::string socket_path) {
  ZPK_CO_CHECK(co_await auth::require_session(auth));
  ZPK_CO_TRY(const auto devices, co_await device::list_attached(std::move(socket_path)));
  Json out = Json::array();
  for (const device::MuxDevice& d : devices) {
    // Other connection kinds are dropped, so the connectionType below can be a constant. Without a
    // USB device the answer is an empty array, not an error.
    if (d.connection != device::MuxConnectionKind::Usb) continue;
    out.push_back(Json{{"connectionType", "USB"}, {"udid", d.udid}});
  }
  co_return out;
}

Json apple_software_status(const std::string& socket_path) {
  return Json{{"state", device::can_connect_unix(socket_path) ? "running" : "stopped"}};
}

AppError apple_devices_unsupported() {
  return AppError("UNSUPPORTED", "Apple Devices is only used on Windows.");
}

}  // namespace zpk::prereq
