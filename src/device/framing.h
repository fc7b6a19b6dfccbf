// Framed property-list exchanges with lockdown and the phone's services.
//
// Every frame, in both directions, is a 4-byte big-endian body length followed by a property
// list (sent as XML; replies in either form). Two ways of reading replies:
//   - the client's exchange (exchange_framed_plist, or send_framed_plist then read_framed_plist)
//     decodes the reply and turns an "Error" member into a DeviceError;
//   - the raw exchange (send_plist_request, read_reply) returns the reply's bytes undecoded, for
//     the caller to interpret, with a size limit of kMaxReply.
// A stream carries one exchange at a time; a stream whose exchange failed half-way is not used
// again.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <asio/awaitable.hpp>

#include "core/bytes.h"
#include "device/error.h"
#include "device/stream.h"
#include "plist/value.h"

namespace zpk::device {

// 64 MiB: the largest reply body accepted (exactly this much is accepted).
inline constexpr std::uint32_t kMaxReply = 0x4000000;

// The frame of a body: its length as 4 big-endian bytes, then the body.
Bytes frame(BytesView body);

// The DeviceError an "Error" member of a reply stands for, or nothing when there is none.
std::optional<DeviceError> reply_error(const plist::Dict& reply);

// The kind of an error text of the phone; `reply` supplies "DetailedError" and
// "ErrorDescription".
DeviceError classify_phone_error(std::string_view text, const plist::Dict& reply);

// Encodes the dictionary as XML and writes its frame. NoConnection without an open socket,
// PlistCodec when it cannot be encoded, Socket when writing fails.
asio::awaitable<DeviceResult<void>> send_framed_plist(DeviceStream& stream,
                                                      const plist::Dict& request);

// Reads one frame and decodes it as a dictionary; an "Error" in it fails as reply_error says.
// A body longer than kMaxReply is refused as UnexpectedResponse "reply too large" before any
// body byte is read.
asio::awaitable<DeviceResult<plist::Dict>> read_framed_plist(DeviceStream& stream);

// One framed request and its decoded reply: send_framed_plist, then read_framed_plist.
asio::awaitable<DeviceResult<plist::Dict>> exchange_framed_plist(DeviceStream& stream,
                                                                 const plist::Dict& request);

// Sends the dictionary (XML) and returns the reply's body bytes, neither decoded nor searched
// for "Error". An announced length above kMaxReply fails with "reply too large".
asio::awaitable<DeviceResult<Bytes>> send_plist_request(DeviceStream& stream,
                                                        const plist::Dict& request);

// Reads one frame's body; of a longer announcement only the first kMaxReply bytes are read and
// the rest stays unread on the stream.
asio::awaitable<DeviceResult<Bytes>> read_reply(DeviceStream& stream);

// Writes bytes exactly as given (an already framed message). `written`, when given, counts what
// reached the socket, as stream_write does.
asio::awaitable<DeviceResult<void>> send_raw(DeviceStream& stream, BytesView bytes,
                                             std::size_t* written = nullptr);

}  // namespace zpk::device
