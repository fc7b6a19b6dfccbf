// libFuzzer target of the usbmuxd reply reader: the input is what usbmuxd sends back. The reply is
// read as every request reads it (header, announced length, body, property list) and then taken
// apart by each reader of a reply: the device list, the pairing record with the record itself,
// and the outcome of a Connect.
#include <cstddef>
#include <cstdint>

#include <asio/awaitable.hpp>

#include "device/error.h"
#include "device/lockdown.h"
#include "device/usbmux.h"
#include "peer_bytes.h"

namespace {

using namespace zpk::device;

asio::awaitable<void> read_reply(UnixSocket socket) {
  MuxConnection connection{std::move(socket), 1};
  const auto reply = co_await mux_exchange(connection, list_devices_request());
  if (!reply) {
    (void)map_err(reply.error());
    co_return;
  }
  (void)devices_of(*reply);
  if (const auto record = pair_record_of(*reply)) (void)parse_pairing_record(*record);
  if (const auto connected = connect_result_of(*reply); !connected) {
    (void)map_err(connected.error());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zpk::fuzz::read_from_peer(zpk::BytesView(reinterpret_cast<const char*>(data), size),
                            read_reply);
  return 0;
}
