// libFuzzer target of the framed-reply reader of lockdown and the phone's services: the input is
// what the phone sends on one connection. Its replies are read one after another as the client
// reads them (length, body, property list, the "Error" member) and each is taken apart by the
// lockdown reply readers (GetValue, StartSession, StartService). An input whose first byte is odd
// is read instead as the undecoded replies of the raw exchange, each then read as a property list.
#include <cstddef>
#include <cstdint>

#include <asio/awaitable.hpp>

#include "device/error.h"
#include "device/framing.h"
#include "device/lockdown.h"
#include "peer_bytes.h"
#include "plist/codec.h"

namespace {

using namespace zpk::device;

constexpr int kReplies = 4;

asio::awaitable<void> read_decoded(UnixSocket socket) {
  DeviceStream stream{std::move(socket), "fuzz", std::nullopt};
  for (int i = 0; i < kReplies; ++i) {
    const auto reply = co_await read_framed_plist(stream);
    if (!reply) {
      (void)map_err(reply.error());
      co_return;
    }
    (void)get_value_of(*reply);
    (void)start_session_of(*reply);
    (void)start_service_of(*reply);
  }
}

asio::awaitable<void> read_raw(UnixSocket socket) {
  DeviceStream stream{std::move(socket), "fuzz", std::nullopt};
  for (int i = 0; i < kReplies; ++i) {
    const auto body = co_await read_reply(stream);
    if (!body) co_return;
    (void)zpk::plist::read(*body);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const zpk::BytesView rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    zpk::fuzz::read_from_peer(rest, read_raw);
  } else {
    zpk::fuzz::read_from_peer(rest, read_decoded);
  }
  return 0;
}
