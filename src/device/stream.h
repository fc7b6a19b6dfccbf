// DeviceStream: a byte stream to one port of the phone, plain or inside TLS.
//
// Made from a usbmuxd connection after a successful Connect; lockdown may switch it to TLS
// (start_tls), after which every read and write travels inside the TLS session and the framing
// on top runs unchanged. A stream is used by one task at a time; one whose exchange failed
// half-way is not used again. Dropping it closes the socket.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "core/bytes.h"
#include "device/error.h"
#include "device/socket.h"
#include "device/tls.h"

namespace zpk::device {

struct TlsLayer {
  std::shared_ptr<const tls::Context> context;  // shared by every session of one pairing record
  tls::Session session;
  Bytes plain;  // decrypted bytes not yet handed to a reader
};

struct DeviceStream {
  UnixSocket socket;
  std::string label;
  std::optional<TlsLayer> tls;

  bool is_open() const { return socket.is_open(); }
  bool is_tls() const { return tls.has_value(); }
  // Closes the socket now; later requests fail with NoConnection.
  void close();
};

// Reads exactly n bytes of the stream's content (decrypted when TLS is on).
asio::awaitable<DeviceResult<Bytes>> stream_read(DeviceStream& stream, std::size_t n);

// Writes all bytes (encrypted when TLS is on). `written`, when given, counts the bytes that
// reached the socket (TLS records included) as write_all does.
asio::awaitable<DeviceResult<void>> stream_write(DeviceStream& stream, BytesView bytes,
                                                 std::size_t* written = nullptr);

// Switches the stream to TLS as a client of `context` (tls::client_context: the certificate and
// key presented, the only root trusted), naming the server "Device". A stream that is not open:
// NoConnection; a configuration that could not be made: its failure; handshake failures: Tls;
// socket failures: Socket. On failure the stream is closed.
asio::awaitable<DeviceResult<void>> start_tls(
    DeviceStream& stream, const DeviceResult<std::shared_ptr<const tls::Context>>& context);

}  // namespace zpk::device
