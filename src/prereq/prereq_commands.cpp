#include "prereq/prereq_commands.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace zpk::prereq {

Json apple_software_status(const std::string& socket_path) {
  const auto state = [](const char* s) { return Json{{"state", s}}; };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.empty() || socket_path.size() >= sizeof(address.sun_path)) {
    return state("stopped");
  }
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return state("stopped");
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return state(connected ? "running" : "stopped");
}

AppError apple_devices_unsupported() {
  return AppError("UNSUPPORTED", "Apple Devices is only used on Windows.");
}

}  // namespace zpk::prereq
