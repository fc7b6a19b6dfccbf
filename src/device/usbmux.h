// The usbmuxd client: the operating system's iPhone service on a Unix domain socket.
//
// Over that socket the program lists the attached devices, reads the pairing record kept for a
// phone and asks for a byte stream to a port on the phone. Every packet, request and reply, is
// a 16-byte little-endian header (total length, version 1, message type 8, tag) followed by a
// property list; requests are written as XML, replies are read in either form. Each call opens
// its own connection; nothing is pooled.
//
// The socket path is a parameter so that tests can point the client at a simulated phone;
// production code always uses kUsbmuxdSocketPath and offers no setting for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "core/bytes.h"
#include "device/error.h"
#include "device/socket.h"
#include "device/stream.h"
#include "plist/value.h"

namespace zpk::device {

inline constexpr std::string_view kUsbmuxdSocketPath = "/var/run/usbmuxd";
inline constexpr std::string_view kHandleLabel = "zpk-desktop";
inline constexpr std::string_view kClientVersion = "zpk-desktop";
inline constexpr std::size_t kMuxHeaderSize = 16;
// The largest reply packet accepted; anything longer is refused before its body is read.
inline constexpr std::uint32_t kMaxMuxPacket = 64u << 20;

// One open socket to usbmuxd and the tag written into every packet sent on it.
struct MuxConnection {
  UnixSocket socket;
  std::uint32_t tag = 0;
};

enum class MuxConnectionKind : std::uint8_t { Usb, Network, Unknown };

struct MuxDevice {
  std::uint32_t device_id = 0;
  std::string udid;
  MuxConnectionKind connection = MuxConnectionKind::Unknown;
  std::string connection_text;  // "ConnectionType" as listed (kept for the unknown kinds)
  std::string network_address;  // the decoded address of a network device
};

// How later steps reach one phone. Holds no open resource.
struct DeviceHandle {
  std::string udid;
  std::string label{kHandleLabel};
  std::uint32_t device_id = 0;
  std::uint32_t tag = 0;
  std::string socket_path{kUsbmuxdSocketPath};
};

// The packet for a body: header (16 + body length, 1, 8, tag) and the body.
Bytes mux_packet(std::uint32_t tag, BytesView body);
// The body length announced by a reply header (exactly kMuxHeaderSize bytes). A total length
// below 16 or above kMaxMuxPacket is refused as UnexpectedResponse.
DeviceResult<std::uint32_t> mux_body_length(BytesView header);

plist::Dict list_devices_request();
plist::Dict read_pair_record_request(std::string_view udid);
// "PortNumber" carries the port in network byte order: 62078 is sent as 32498.
plist::Dict connect_request(std::uint32_t device_id, std::uint16_t port);

// The device list of a ListDevices reply, in usbmuxd's order; entries that cannot be used (a
// network entry without a readable address) are left out. A reply of another shape: PlistCodec.
DeviceResult<std::vector<MuxDevice>> devices_of(const plist::Dict& reply);
// The pairing record's bytes, or UnexpectedResponse "missing PairRecordData in pair record
// response".
DeviceResult<Bytes> pair_record_of(const plist::Dict& reply);
// The outcome of a Connect reply: success, MuxResult or UnexpectedResponse.
DeviceResult<void> connect_result_of(const plist::Dict& reply);

// Opens a connection with tag 0; "APPLE_SERVICE_UNAVAILABLE" "Cannot reach the macOS iPhone
// service (usbmux)" when the socket cannot be opened.
asio::awaitable<Result<MuxConnection>> open_usbmuxd(std::string_view socket_path =
                                                        kUsbmuxdSocketPath);

// One request and its reply on the connection.
asio::awaitable<DeviceResult<plist::Dict>> mux_exchange(MuxConnection& connection,
                                                        const plist::Dict& request);

asio::awaitable<DeviceResult<std::vector<MuxDevice>>> list_devices(MuxConnection& connection);

// The attached devices, listed on a connection of its own under a 30-second deadline; the
// connection is closed before this returns. Fails with "APPLE_SERVICE_UNAVAILABLE", "TIMEOUT"
// or a mapped device error.
asio::awaitable<Result<std::vector<MuxDevice>>> list_attached(std::string socket_path);

// The first device listed over USB whose udid equals `udid` byte for byte, listed under a
// 30-second deadline. Fails with "APPLE_SERVICE_UNAVAILABLE", "TIMEOUT", a mapped device error,
// or "DISCONNECTED" "No matching iPhone is connected by USB". Does not check the udid's form.
asio::awaitable<Result<DeviceHandle>> find_device(std::string udid,
                                                  std::string socket_path =
                                                      std::string(kUsbmuxdSocketPath));

// Opens and closes a connection of its own (tag = device id).
asio::awaitable<DeviceResult<Bytes>> read_pair_record(const DeviceHandle& handle);

// Opens a connection of its own (tag = device id), which becomes the raw stream to the port.
asio::awaitable<DeviceResult<DeviceStream>> connect_port(const DeviceHandle& handle,
                                                         std::uint16_t port);

}  // namespace zpk::device
