// Unix domain stream sockets: the one wrapper over the socket calls of the iPhone link.
//
// Every function returns its value or a DeviceError of kind Socket; no error code or exception
// of the socket layer escapes. Reads take exactly what was asked for and never a byte more, so
// the bytes after a usbmuxd reply stay on the socket for the phone's protocol.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

#include "core/bytes.h"
#include "device/error.h"

namespace zpk::device {

using UnixSocket = asio::local::stream_protocol::socket;

// Connects to the socket at `path` on the calling task's executor.
asio::awaitable<DeviceResult<UnixSocket>> connect_unix(std::string_view path);

// A plain blocking connect on the calling thread, closed again at once: whether anyone listens.
bool can_connect_unix(std::string_view path);

// Reads exactly n bytes. The buffer grows as bytes arrive, so a large announced length costs
// memory only once its bytes are there. The peer closing the socket early is a failure.
asio::awaitable<DeviceResult<Bytes>> read_exact(UnixSocket& socket, std::size_t n);

// Reads what is there, at least one byte and at most `max`.
asio::awaitable<DeviceResult<Bytes>> read_some(UnixSocket& socket, std::size_t max);

// Writes every byte. When `written` is given, the number of bytes handed to the socket is added
// to it, on failure and cancellation too.
asio::awaitable<DeviceResult<void>> write_all(UnixSocket& socket, BytesView bytes,
                                              std::size_t* written = nullptr);

// The text form of a raw IPv4 (4 bytes) or IPv6 (16 bytes) address; nothing for other sizes.
std::optional<std::string> ip_address_text(BytesView raw);

}  // namespace zpk::device
