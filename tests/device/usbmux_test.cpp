/*
 * Tests the usbmuxd client from single packets up to whole exchanges. The first groups call the
 * packet, request and reply functions directly, with no socket involved. A socket pair then checks
 * how much of the stream one exchange consumes. The last groups run find_device, connect_port and
 * read_pair_record against a SimPhone, whose scenario overrides single replies by message name.
 * Device lookup comes first there, because the other two calls need the DeviceHandle it returns.
 */
#include <string>
#include <vector>

#include <asio/local/connect_pair.hpp>
#include <gtest/gtest.h>

#include "device/timeout.h"
#include "device/usbmux.h"
#include "plist/codec.h"
#include "support/must.h"
#include "support/plist_values.h"
#include "support/run_coroutine.h"
#include "support/sim_phone.h"

namespace zpk::device {
namespace {

using namespace std::chrono_literals;
using plist::Dict;
using plist::Value;
using testing::bytes_of;
using testing::dict;
using testing::keys_of;
using testing::run_coroutine;
using testing::SimPhone;

// The length field counts the 16 header bytes too: a 300-byte body gives 316, which is 0x13C and
// goes out as 3C 01 00 00. The tag is the last of the four fields, so substr(12) isolates it.
TEST(UsbmuxPacket, HeaderIsLittleEndianLengthVersionTypeTag) {
  const Bytes packet = mux_packet(0, Bytes(300, 'x'));
  EXPECT_EQ(packet.substr(0, 16),
            bytes_of({0x3C, 0x01, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(packet.size(), 316u);
  EXPECT_EQ(mux_packet(0x01020304, "").substr(12), bytes_of({4, 3, 2, 1}));
}

TEST(UsbmuxPacket, ReplyLengthsOutsideSixteenBytesToSixtyFourMebibytesAreRefused) {
  // Fills in the length and leaves the other twelve bytes zero, so the outcome depends on the
  // length alone.
  const auto header = [](std::uint32_t total) {
    Bytes h;
    put_le32(h, total);
    h.append(12, '\0');
    return h;
  };
  EXPECT_EQ(*mux_body_length(header(16)), 0u);
  EXPECT_EQ(*mux_body_length(header(316)), 300u);
  // Both ends of the range are accepted: 16 means an empty body, and 64 MiB is the largest total,
  // header included.
  EXPECT_EQ(*mux_body_length(header(64u << 20)), (64u << 20) - 16);
  // A total below 16 must be refused before the header is subtracted: in unsigned arithmetic 15 -
  // 16 wraps round to 4294967295.
  for (const std::uint32_t bad : {0u, 15u, (64u << 20) + 1, 0xFFFFFFFFu}) {
    EXPECT_EQ(mux_body_length(header(bad)).error(),
              (DeviceError{DeviceErrorKind::UnexpectedResponse,
                           "usbmuxd reply length out of range"}))
        << bad;
  }
}

TEST(UsbmuxRequests, MembersInOrderAndThePortByteSwapped) {
  EXPECT_EQ(keys_of(list_devices_request()),
            (std::vector<std::string>{"MessageType", "ClientVersionString", "kLibUSBMuxVersion"}));
  EXPECT_EQ(*list_devices_request().find("kLibUSBMuxVersion")->as_integer(),
            plist::Integer::of(3));
  const Dict pair = read_pair_record_request("abc");
  EXPECT_EQ(keys_of(pair), (std::vector<std::string>{"MessageType", "PairRecordID"}));
  const Dict connect = connect_request(7, 62078);
  EXPECT_EQ(keys_of(connect), (std::vector<std::string>{"MessageType", "DeviceID", "PortNumber"}));
  // The port is sent with its two bytes swapped: 62078 is 0xF27E, swapped 0x7EF2, which is 32498.
  // The device id beside it is sent unchanged.
  EXPECT_EQ(*connect.find("PortNumber")->as_integer(), plist::Integer::of(32498));
  EXPECT_EQ(*connect.find("DeviceID")->as_integer(), plist::Integer::of(7));
}

// The id is a Value rather than a number so that the malformed cases can pass text or a negative
// number.
Value entry(Value id, Dict props) { return Value(dict({{"DeviceID", id}, {"Properties", props}})); }
Dict usb(const char* udid) { return dict({{"ConnectionType", "USB"}, {"SerialNumber", udid}}); }

TEST(UsbmuxDevices, EntriesKeepTheirOrderAndUnreadableNetworkEntriesAreLeftOut) {
  // The address is read out of a binary socket address: its four bytes start at offset 4, after
  // the length, family and port bytes.
  Dict network = dict({{"ConnectionType", "Network"}, {"SerialNumber", "net"},
                       {"NetworkAddress", plist::Data{bytes_of({16, 2, 0, 0, 192, 168, 1, 20,
                                                                0, 0, 0, 0, 0, 0, 0, 0})}}});
  // A network entry without an address is dropped quietly and the rest of the listing survives. An
  // unknown connection type, as in the next entry, is kept.
  Dict no_address = dict({{"ConnectionType", "Network"}, {"SerialNumber", "lost"}});
  Dict other = dict({{"ConnectionType", "Carrier pigeon"}, {"SerialNumber", "bird"}});
  // The ids 3, 1, 9, 4 are not sorted, so a reordered result would show. Only 9 falls out, which
  // leaves 3, 1, 4.
  const Dict reply = dict({{"DeviceList", plist::Array{entry(3, usb("b")), entry(1, network),
                                                       entry(9, no_address), entry(4, other)}}});
  const auto devices = MUST(devices_of(reply));
  // Has to stop the test on a wrong size, because the lines below index the entries.
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].udid, "b");
  EXPECT_EQ(devices[0].device_id, 3u);
  EXPECT_EQ(devices[0].connection, MuxConnectionKind::Usb);
  EXPECT_EQ(devices[1].connection, MuxConnectionKind::Network);
  EXPECT_EQ(devices[1].network_address, "192.168.1.20");
  EXPECT_EQ(devices[2].connection, MuxConnectionKind::Unknown);
  // The phone's own wording is kept beside the Unknown kind.
  EXPECT_EQ(devices[2].connection_text, "Carrier pigeon");
}

// One malformed entry fails the whole listing, unlike the network entry without an address above.
// Each row breaks one thing: the list missing or of the wrong kind, an entry that is no
// dictionary, an id that is text or negative, or a missing Properties, ConnectionType or
// SerialNumber.
TEST(UsbmuxDevices, AReplyOfAnotherShapeIsACodecFailure) {
  const Dict cases[] = {
      dict({}),
      dict({{"DeviceList", "none"}}),
      dict({{"DeviceList", plist::Array{Value(1)}}}),
      dict({{"DeviceList", plist::Array{entry("1", usb("a"))}}}),
      dict({{"DeviceList", plist::Array{entry(-1, usb("a"))}}}),
      dict({{"DeviceList", plist::Array{Value(dict({{"DeviceID", 1}}))}}}),
      dict({{"DeviceList", plist::Array{entry(1, dict({{"SerialNumber", "a"}}))}}}),
      dict({{"DeviceList", plist::Array{entry(1, dict({{"ConnectionType", "USB"}}))}}}),
  };
  for (const Dict& reply : cases) {
    EXPECT_EQ(devices_of(reply).error().kind, DeviceErrorKind::PlistCodec);
  }
}

// Number 0 is success, and 1, 2, 3 and 6 have texts of their own. Other integers, such as 4 or -1,
// count as unknown codes, while a Number of the wrong kind is treated as if it were absent: the
// text "0" is no success.
TEST(UsbmuxConnect, ResultNumbersAndMissingMembers) {
  const auto mux = [](const char* text) { return DeviceError{DeviceErrorKind::MuxResult, text}; };
  const auto unexpected = [](const char* text) {
    return DeviceError{DeviceErrorKind::UnexpectedResponse, text};
  };
  const struct {
    Dict reply;
    DeviceError error;
  } cases[] = {
      {dict({{"Number", 1}}), mux("bad command")},
      {dict({{"Number", 2}}), mux("bad device")},
      {dict({{"Number", 3}}), mux("device refused connection")},
      {dict({{"Number", 6}}), mux("usb bad version")},
      {dict({{"Number", 4}}), unexpected("unknown usbmuxd connect error code")},
      {dict({{"Number", -1}}), unexpected("unknown usbmuxd connect error code")},
      {dict({{"Number", "0"}}), unexpected("missing Number field in usbmuxd connect response")},
      {dict({}), unexpected("missing Number field in usbmuxd connect response")},
  };
  EXPECT_TRUE(connect_result_of(dict({{"Number", 0}})).has_value());
  for (const auto& c : cases) EXPECT_EQ(connect_result_of(c.reply).error(), c.error);
  // The same rule for pair records: data of the wrong kind gives the missing-member error.
  EXPECT_EQ(pair_record_of(dict({{"PairRecordData", "text, not data"}})).error(),
            unexpected("missing PairRecordData in pair record response"));
}

// usbmuxd answers and the phone's first bytes follow at once: the reply reader must leave them.
asio::awaitable<Bytes> reply_then_raw_bytes() {
  auto ex = co_await asio::this_coro::executor;
  // The connection's tag is 9, and the prepared reply below carries the same one.
  MuxConnection mine{UnixSocket(ex), 9};
  UnixSocket peer(ex);
  asio::local::connect_pair(mine.socket, peer);
  const Bytes reply = MUST(plist::write_xml(Value(dict({{"Number", 0}}))));
  // The answer is written before the request is even sent, and the socket pair buffers it. Reply
  // and raw bytes go out in one write, so the extra four are already waiting when the reply is
  // read.
  MUST(co_await write_all(peer, mux_packet(9, reply) + "RAW!"));
  const Dict got = MUST(co_await mux_exchange(mine, connect_request(1, 62078)));
  EXPECT_TRUE(connect_result_of(got).has_value());
  // After a successful Connect the same socket carries the phone's own data, so a reader that took
  // more than header and body would swallow its start. These four bytes would then be missing
  // here.
  co_return MUST(co_await read_exact(mine.socket, 4));
}

TEST(UsbmuxExchange, NoByteIsReadPastTheReply) {
  EXPECT_EQ(run_coroutine(reply_then_raw_bytes()), "RAW!");
}

Json devices(std::initializer_list<Json> list) { return Json{{"devices", Json(list)}}; }

TEST(FindDevice, TakesTheFirstUsbEntryWithExactlyThatUdid) {
  const std::string udid = "00008110-001A2B3C4D5E802E";
  // Two entries must be passed over: the first has the right udid but is on the network, and the
  // second differs only in letter case. Of the two USB matches that remain, device 2 is listed
  // before device 3 and wins.
  SimPhone phone(Json{{"udid", udid},
                  {"devices", Json::array({
                                  {{"udid", udid}, {"connection", "Network"}, {"device_id", 1},
                                   {"network_address", "10.0.0.2"}},
                                  {{"udid", "00008110-001a2b3c4d5e802e"}, {"device_id", 5}},
                                  {{"udid", udid}, {"connection", "USB"}, {"device_id", 2}},
                                  {{"udid", udid}, {"connection", "USB"}, {"device_id", 3}},
                              })}});
  const DeviceHandle h = MUST(run_coroutine(find_device(udid, phone.socket_path)));
  EXPECT_EQ(h.device_id, 2u);
  EXPECT_EQ(h.tag, 2u);
  EXPECT_EQ(h.label, "zpk-desktop");
  EXPECT_EQ(h.udid, udid);
  // One usbmuxd connection for the listing, nothing else.
  EXPECT_EQ(phone.requests(), std::vector<std::string>{"usbmux:ListDevices"});
}

// An empty listing, a match on the network only and a udid in other letter case all end in the
// same error, so the user is not told which one it was.
TEST(FindDevice, NoMatchingUsbDevice) {
  const AppError none("DISCONNECTED", "No matching iPhone is connected by USB");
  const std::string udid = "00008110-001A2B3C4D5E802E";
  const Json cases[] = {
      devices({}),
      devices({{{"udid", udid}, {"connection", "Network"}, {"network_address", "10.0.0.2"}}}),
      devices({{{"udid", "00008110-001a2b3c4d5e802e"}}}),
  };
  for (const Json& scenario : cases) {
    SimPhone phone(scenario);
    EXPECT_EQ(run_coroutine(find_device(udid, phone.socket_path)).error(), none) << scenario;
  }
}

TEST(FindDevice, UsbmuxdUnreachableOrMisbehaving) {
  // With no socket at the path, the service itself is reported as unavailable. A connection that
  // opens and then drops, the first row below, is reported as a disconnected phone instead.
  EXPECT_EQ(run_coroutine(find_device("00008110-001A2B3C4D5E802E", "/tmp/zpk-no-such.sock")).error(),
            AppError("APPLE_SERVICE_UNAVAILABLE", "Cannot reach the macOS iPhone service (usbmux)"));
  const std::string comm = "iPhone communication failed: ";
  // The two lengths lie on either side of the accepted range: 8 is less than the header, and 70 <<
  // 20 is 73400320, above the limit of 67108864. The last row is a readable reply of the wrong
  // shape, which reaches the user as a codec error.
  const struct {
    Json override;
    AppError error;
  } cases[] = {
      {{{"drop", true}}, {"DISCONNECTED", "The connection to the iPhone dropped"}},
      {{{"mux_length", 8}},
       {"UNSUPPORTED", comm + "unexpected response from device: usbmuxd reply length out of range"}},
      {{{"mux_length", 70 << 20}},
       {"UNSUPPORTED", comm + "unexpected response from device: usbmuxd reply length out of range"}},
      {{{"reply", {{"DeviceList", "none"}}}}, {"UNSUPPORTED", comm + "io on plist"}},
  };
  for (const auto& c : cases) {
    SimPhone phone(Json{{"overrides", {{"usbmux:ListDevices", c.override}}}});
    EXPECT_EQ(run_coroutine(find_device(phone.udid, phone.socket_path)).error(), c.error)
        << c.override;
  }
}

// The error of a Connect to lockdown under a deadline (an empty record when it connected).
asio::awaitable<AppError> connect_lockdown_port(DeviceHandle handle) {
  // connect_port fails with a DeviceError, and the deadline wrapper maps it, which is why the
  // caller can compare an AppError.
  auto stream = co_await with_timeout(30s, connect_port(handle, 62078));
  co_return stream ? AppError() : stream.error();
}

TEST(ConnectPort, ARefusedConnectionIsMappedUnderADeadline) {
  // The override is keyed by message and port, so the device listing still works and only this
  // Connect gets its Number replaced by 3, the refusal code.
  SimPhone phone(Json{{"overrides", {{"usbmux:Connect:62078", {{"merge", {{"Number", 3}}}}}}}});
  const DeviceHandle h = MUST(run_coroutine(find_device(phone.udid, phone.socket_path)));
  EXPECT_EQ(run_coroutine(connect_lockdown_port(h)),
            AppError("UNSUPPORTED", "iPhone communication failed: device refused connection"));
  const auto events = phone.events();
  // The log also holds the listing, so the Connect is looked up by name rather than by position.
  const auto connect = std::find_if(events.begin(), events.end(), [](const Json& e) {
    return e.value("message", "") == "Connect";
  });
  ASSERT_NE(connect, events.end());
  // The phone sees the swapped port, although the caller passed 62078.
  EXPECT_EQ((*connect)["body"]["PortNumber"], 32498);
  EXPECT_EQ((*connect)["tag"], h.tag);
}

TEST(ReadPairRecord, GivesTheRecordOrTheMissingDataDetail) {
  SimPhone phone;
  const DeviceHandle h = MUST(run_coroutine(find_device(phone.udid, phone.socket_path)));
  EXPECT_EQ(MUST(run_coroutine(read_pair_record(h))), phone.pair_record());
  SimPhone stranger(Json{{"paired", false}});
  // Copying the handle and changing only its socket path sends the same request to the unpaired
  // phone without a second device lookup.
  DeviceHandle other = h;
  other.socket_path = stranger.socket_path;
  // No deadline wrapper is involved here, so the error is still the plain DeviceError, not the
  // mapped AppError.
  EXPECT_EQ(run_coroutine(read_pair_record(other)).error(),
            (DeviceError{DeviceErrorKind::UnexpectedResponse,
                         "missing PairRecordData in pair record response"}));
}

}  // namespace
}  // namespace zpk::device
