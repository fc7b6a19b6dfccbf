#include "device/stream.h"

#include <system_error>
#include <utility>

namespace zpk::device {

namespace {

constexpr std::size_t kTlsReadChunk = 64 * 1024;

// Sends whatever the TLS session has queued for the peer.
asio::awaitable<DeviceResult<void>> flush_tls(DeviceStream& stream,
                                              std::size_t* written = nullptr) {
  const Bytes out = tls::take_output(stream.tls->session);
  if (out.empty()) co_return DeviceResult<void>{};
  co_return co_await write_all(stream.socket, out, written);
}

// Moves the next bytes that arrive on the socket into the TLS session.
asio::awaitable<DeviceResult<void>> feed_tls(DeviceStream& stream) {
  ZPK_CO_TRY(const Bytes in, co_await read_some(stream.socket, kTlsReadChunk));
  tls::give_input(stream.tls->session, in);
  co_return DeviceResult<void>{};
}

}  // namespace

void DeviceStream::close() {
  std::error_code ignored;
  socket.close(ignored);
}

asio::awaitable<DeviceResult<Bytes>> stream_read(DeviceStream& stream, std::size_t n) {
  if (!stream.is_open()) co_return device_fail(DeviceErrorKind::NoConnection);
  if (!stream.tls) co_return co_await read_exact(stream.socket, n);
  TlsLayer& layer = *stream.tls;
  while (layer.plain.size() < n) {
    ZPK_CO_TRY(const std::size_t got, tls::read(layer.session, layer.plain));
    if (got > 0) continue;
    // The session may have something to say first (a key update, an alert).
    ZPK_CO_CHECK(co_await flush_tls(stream));
    ZPK_CO_CHECK(co_await feed_tls(stream));
  }
  // A read that takes all there is (the body of a reply, as a rule) takes the buffer itself.
  if (layer.plain.size() == n) co_return std::exchange(layer.plain, Bytes());
  Bytes out = layer.plain.substr(0, n);
  layer.plain.erase(0, n);
  co_return out;
}

asio::awaitable<DeviceResult<void>> stream_write(DeviceStream& stream, BytesView bytes,
                                                 std::size_t* written) {
  if (!stream.is_open()) co_return device_fail(DeviceErrorKind::NoConnection);
  if (!stream.tls) co_return co_await write_all(stream.socket, bytes, written);
  ZPK_CO_CHECK(tls::write(stream.tls->session, bytes));
  co_return co_await flush_tls(stream, written);
}

namespace {

asio::awaitable<DeviceResult<void>> handshake(
    DeviceStream& stream, const DeviceResult<std::shared_ptr<const tls::Context>>& context) {
  if (!stream.is_open()) co_return device_fail(DeviceErrorKind::NoConnection);
  if (!context) co_return std::unexpected(context.error());
  ZPK_CO_TRY(auto session, tls::client_session(**context, "Device"));
  stream.tls.emplace(TlsLayer{*context, std::move(session), {}});
  for (;;) {
    ZPK_CO_TRY(const tls::Progress progress, tls::handshake(stream.tls->session));
    ZPK_CO_CHECK(co_await flush_tls(stream));
    if (progress == tls::Progress::Done) break;
    ZPK_CO_CHECK(co_await feed_tls(stream));
  }
  co_return DeviceResult<void>{};
}

}  // namespace

asio::awaitable<DeviceResult<void>> start_tls(
    DeviceStream& stream, const DeviceResult<std::shared_ptr<const tls::Context>>& context) {
  auto done = co_await handshake(stream, context);
  if (!done) stream.close();
  co_return done;
}

}  // namespace zpk::device
