/*
 * Builds usbmuxd requests as property lists, frames them, and turns the replies into device lists,
 * pairing records and streams. The request builders and reply decoders do no I/O; mux_exchange
 * joins the two by writing one packet and then reading one header and one body, so a connection
 * carries one exchange at a time. find_device turns a listing into a DeviceHandle, from which
 * read_pair_record and connect_port each open a fresh connection. After a successful Connect the
 * socket stops carrying packets and becomes the stream to the phone's port.
 */
#include "device/usbmux.h"

#include <chrono>
#include <utility>

#include "device/timeout.h"
#include "plist/codec.h"

namespace zpk::device {

namespace {

using namespace std::chrono_literals;
using plist::Dict;
using plist::Value;

constexpr std::uint32_t kMuxVersion = 1;
constexpr std::uint32_t kMuxPlistMessage = 8;

// usbmuxd's "NetworkAddress": a socket address as the service stores it (a length byte or a
// 16-bit family first). Only used to tell a readable network entry from one that is not.
std::optional<std::string> network_address_of(const Value* v) {
  // A null pointer is accepted so that the result of Dict::find can be passed in unchecked.
  if (!v || !v->as_data()) return std::nullopt;
  const std::string& b = v->as_data()->bytes;
  if (b.size() < 2) return std::nullopt;
  // Darwin: a length byte, then the family (2 or 30); Linux: a 16-bit family (2 or 10).
  const auto family = static_cast<unsigned char>(b[1]);
  const auto family_le = static_cast<unsigned char>(b[0]);
  const BytesView all(b);
  // Two bytes of family and two of port come before an IPv4 address, so it fills bytes 4 to 7 and
  // eight bytes are enough. Requiring a zero second byte for the 16-bit form keeps a Darwin length
  // byte of 2 from being taken for a family.
  if ((family == 2 || (family_le == 2 && family == 0)) && b.size() >= 8) {
    return ip_address_text(all.substr(4, 4));
  }
  // An IPv6 address starts four bytes later, behind the flow label, and fills bytes 8 to 23; what
  // follows it is ignored.
  if ((family == 30 || (family_le == 10 && family == 0)) && b.size() >= 24) {
    return ip_address_text(all.substr(8, 16));
  }
  return std::nullopt;
}

std::optional<std::uint32_t> u32_of(const Value* v) {
  if (!v || !v->as_integer()) return std::nullopt;
  const auto u = v->as_integer()->as_unsigned();
  // The upper bound is checked first because the cast below would silently drop the high bits of a
  // larger number.
  if (!u || *u > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*u);
}

// The path is only viewed, so the caller's string must outlive the whole coroutine, not just the
// call.
asio::awaitable<DeviceResult<MuxConnection>> connect_mux(std::string_view path,
                                                         std::uint32_t tag) {
  ZPK_CO_TRY(UnixSocket socket, co_await connect_unix(path));
  co_return MuxConnection{std::move(socket), tag};
}

}  // namespace

Bytes mux_packet(std::uint32_t tag, BytesView body) {
  Bytes out;
  out.reserve(kMuxHeaderSize + body.size());
  // The length counts the header too: a 100-byte body announces 116.
  put_le32(out, static_cast<std::uint32_t>(kMuxHeaderSize + body.size()));
  put_le32(out, kMuxVersion);
  put_le32(out, kMuxPlistMessage);
  put_le32(out, tag);
  out.append(body);
  return out;
}

DeviceResult<std::uint32_t> mux_body_length(BytesView header) {
  if (header.size() != kMuxHeaderSize) return device_fail(DeviceErrorKind::Socket);
  const std::uint32_t total = get_le32(header.data());
  // Without the lower bound the subtraction below would wrap: a total of 15 would give a body
  // length of 4294967295. A total of exactly 16 passes and means an empty body.
  if (total < kMuxHeaderSize || total > kMaxMuxPacket) {
    return unexpected_response("usbmuxd reply length out of range");
  }
  return total - static_cast<std::uint32_t>(kMuxHeaderSize);
}

Dict list_devices_request() {
  Dict d;
  d.set("MessageType", "ListDevices");
  d.set("ClientVersionString", std::string(kClientVersion));
  d.set("kLibUSBMuxVersion", 3);
  return d;
}

Dict read_pair_record_request(std::string_view udid) {
  Dict d;
  d.set("MessageType", "ReadPairRecord");
  d.set("PairRecordID", udid);
  return d;
}

Dict connect_request(std::uint32_t device_id, std::uint16_t port) {
  // For 62078, which is 0xF27E, the right shift gives 0xF2 and the left shift 0xF27E00; the cast
  // keeps the low 16 bits, 0x7EF2, which is 32498.
  const auto swapped = static_cast<std::uint16_t>((port >> 8) | (port << 8));
  Dict d;
  d.set("MessageType", "Connect");
  d.set("DeviceID", Value(plist::Integer::of(device_id)));
  d.set("PortNumber", Value(plist::Integer::of(swapped)));
  return d;
}

DeviceResult<std::vector<MuxDevice>> devices_of(const Dict& reply) {
  const Value* list = reply.find("DeviceList");
  if (!list || !list->as_array()) return device_fail(DeviceErrorKind::PlistCodec);
  std::vector<MuxDevice> out;
  for (const Value& entry : *list->as_array()) {
    const Dict* e = entry.as_dict();
    // An entry of the wrong shape fails the whole reply, while an unreadable network address
    // further down costs only its own entry.
    if (!e) return device_fail(DeviceErrorKind::PlistCodec);
    const auto id = u32_of(e->find("DeviceID"));
    const Value* props = e->find("Properties");
    if (!id || !props || !props->as_dict()) return device_fail(DeviceErrorKind::PlistCodec);
    const Value* type = props->as_dict()->find("ConnectionType");
    const Value* serial = props->as_dict()->find("SerialNumber");
    if (!type || !type->as_string() || !serial || !serial->as_string()) {
      return device_fail(DeviceErrorKind::PlistCodec);
    }
    // The kind starts as Unknown, so a device with any other connection type stays in the list and
    // keeps its original text.
    MuxDevice d{*id, *serial->as_string(), MuxConnectionKind::Unknown, *type->as_string(), {}};
    if (d.connection_text == "USB") {
      d.connection = MuxConnectionKind::Usb;
    } else if (d.connection_text == "Network") {
      auto address = network_address_of(props->as_dict()->find("NetworkAddress"));
      if (!address) continue;
      d.connection = MuxConnectionKind::Network;
      d.network_address = std::move(*address);
    }
    out.push_back(std::move(d));
  }
  return out;
}

DeviceResult<Bytes> pair_record_of(const Dict& reply) {
  const Value* data = reply.find("PairRecordData");
  if (!data || !data->as_data()) {
    return unexpected_response("missing PairRecordData in pair record response");
  }
  // The record is passed on as raw bytes; its contents are not parsed here.
  return data->as_data()->bytes;
}

DeviceResult<void> connect_result_of(const Dict& reply) {
  const Value* number = reply.find("Number");
  if (!number || !number->as_integer()) {
    return unexpected_response("missing Number field in usbmuxd connect response");
  }
  const auto n = number->as_integer()->as_signed();
  // Zero is the only success. A number that none of these tests names, such as 4, falls through to
  // UnexpectedResponse.
  if (n == 0) return {};
  if (n == 1) return device_fail(DeviceErrorKind::MuxResult, "bad command");
  if (n == 2) return device_fail(DeviceErrorKind::MuxResult, "bad device");
  if (n == 3) return device_fail(DeviceErrorKind::MuxResult, "device refused connection");
  if (n == 6) return device_fail(DeviceErrorKind::MuxResult, "usb bad version");
  return unexpected_response("unknown usbmuxd connect error code");
}

asio::awaitable<Result<MuxConnection>> open_usbmuxd(std::string_view socket_path) {
  // The DeviceError is dropped, so the caller gets the same message whatever made the connection
  // fail.
  auto connection = co_await connect_mux(socket_path, 0);
  if (!connection) {
    co_return fail("APPLE_SERVICE_UNAVAILABLE", "Cannot reach the macOS iPhone service (usbmux)");
  }
  co_return std::move(*connection);
}

asio::awaitable<DeviceResult<Dict>> mux_exchange(MuxConnection& connection, const Dict& request) {
  // The body is encoded before anything is sent, so an encoding failure leaves the connection
  // unused. A failure after the write may leave part of a reply unread, and the connection must
  // then not serve another exchange. Both arguments are references held across suspensions and
  // must outlive the await.
  auto body = plist::write_xml(Value(request));
  if (!body) co_return device_fail(DeviceErrorKind::PlistCodec);
  ZPK_CO_CHECK(co_await write_all(connection.socket, mux_packet(connection.tag, *body)));
  ZPK_CO_TRY(const Bytes header, co_await read_exact(connection.socket, kMuxHeaderSize));
  ZPK_CO_TRY(const std::uint32_t length, mux_body_length(header));
  ZPK_CO_TRY(const Bytes reply, co_await read_exact(connection.socket, length));
  auto value = plist::read(reply);
  if (!value || !value->as_dict()) co_return device_fail(DeviceErrorKind::PlistCodec);
  co_return std::move(*value->as_dict());
}

asio::awaitable<DeviceResult<std::vector<MuxDevice>>> list_devices(MuxConnection& connection) {
  ZPK_CO_TRY(const Dict reply, co_await mux_exchange(connection, list_devices_request()));
  co_return devices_of(reply);
}

asio::awaitable<Result<std::vector<MuxDevice>>> list_attached(std::string socket_path) {
  ZPK_CO_TRY(MuxConnection connection, co_await open_usbmuxd(socket_path));
  // The deadline covers the exchange, not the opening of the socket. A failure arrives as a value,
  // so the close below runs in that case too, and its own error is ignored so that it can't hide
  // the result.
  auto devices = co_await with_timeout(30s, list_devices(connection));
  std::error_code ignored;
  connection.socket.close(ignored);
  co_return devices;
}

asio::awaitable<Result<DeviceHandle>> find_device(std::string udid, std::string socket_path) {
  ZPK_CO_TRY(const auto devices, co_await list_attached(socket_path));
  for (const MuxDevice& d : devices) {
    // An entry with the same udid that is listed over the network is passed over, even when it
    // comes first.
    if (d.udid == udid && d.connection == MuxConnectionKind::Usb) {
      // The device id is given twice: once as the id to connect to and once as the tag for later
      // packets.
      co_return DeviceHandle{d.udid, std::string(kHandleLabel), d.device_id, d.device_id,
                             std::move(socket_path)};
    }
  }
  co_return fail(map_err(DeviceError{DeviceErrorKind::DeviceNotListed, {}}));
}

// The handle is used by reference after suspensions, so it must stay alive until the coroutine
// finishes.
asio::awaitable<DeviceResult<Bytes>> read_pair_record(const DeviceHandle& handle) {
  ZPK_CO_TRY(MuxConnection connection, co_await connect_mux(handle.socket_path, handle.tag));
  ZPK_CO_TRY(const Dict reply,
             co_await mux_exchange(connection, read_pair_record_request(handle.udid)));
  co_return pair_record_of(reply);
}

asio::awaitable<DeviceResult<DeviceStream>> connect_port(const DeviceHandle& handle,
                                                         std::uint16_t port) {
  ZPK_CO_TRY(MuxConnection connection, co_await connect_mux(handle.socket_path, handle.tag));
  ZPK_CO_TRY(const Dict reply,
             co_await mux_exchange(connection, connect_request(handle.device_id, port)));
  // Until a Number of 0 has been seen, the socket still speaks usbmuxd's packet format and must
  // not be handed out.
  ZPK_CO_CHECK(connect_result_of(reply));
  // mux_exchange asks for exactly the announced reply length, so the first byte of the phone's
  // stream is still unread here.
  co_return DeviceStream{std::move(connection.socket), handle.label, std::nullopt};
}

}  // namespace zpk::device
