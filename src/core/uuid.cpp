#include "core/uuid.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <string_view>

#include "core/hash.h"

namespace zpk {

namespace {

// 16 bytes of the kernel's random source, with the version (4) and variant (10) bits set.
std::array<std::uint8_t, 16> uuid_bytes() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + have, bytes.size() - have, 0);
    if (got > 0) {
      have += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      // A kernel without a random source cannot name plans or journals safely.
      std::terminate();
    }
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  return bytes;
}

}  // namespace

std::string uuid_v4_simple() {
  const auto bytes = uuid_bytes();
  return hex_lower(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string uuid_v4_hyphenated() {
  const std::string digits = uuid_v4_simple();
  return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
         digits.substr(16, 4) + "-" + digits.substr(20);
}

}  // namespace zpk
