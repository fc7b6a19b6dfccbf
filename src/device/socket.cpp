/*
 * Moves bytes over Unix domain stream sockets, with coroutines to connect, read and write, and one
 * blocking connect test. Both ways of connecting turn the path into an endpoint first, so an
 * unusable path fails before a socket is made. Nothing is kept between calls: the caller owns the
 * socket and passes it in.
 */
#include "device/socket.h"

#include <arpa/inet.h>
#include <sys/un.h>

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include <asio/experimental/as_tuple.hpp>
#include <asio/buffer.hpp>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/read.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace zpk::device {

namespace {

constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
// The most read_exact grows its buffer by in one step: a request for 2.5 MiB is read as 1 MiB, 1
// MiB and 0.5 MiB.
constexpr std::size_t kChunk = 1u << 20;

std::unexpected<DeviceError> socket_failed() { return device_fail(DeviceErrorKind::Socket); }

// The endpoint for `path`, or nothing when the path does not fit a socket address.
std::optional<asio::local::stream_protocol::endpoint> endpoint_of(std::string_view path) {
  // sun_path holds the path and its terminating NUL.
  if (path.empty() || path.size() >= sizeof(sockaddr_un{}.sun_path)) return std::nullopt;
  try {
    return asio::local::stream_protocol::endpoint(path);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

}  // namespace

asio::awaitable<DeviceResult<UnixSocket>> connect_unix(std::string_view path) {
  const auto ep = endpoint_of(path);
  if (!ep) co_return socket_failed();
  UnixSocket socket(co_await asio::this_coro::executor);
  auto [ec] = co_await socket.async_connect(*ep, kTuple);
  if (ec) co_return socket_failed();
  co_return socket;
}

bool can_connect_unix(std::string_view path) {
  const auto ep = endpoint_of(path);
  if (!ep) return false;
  // Never run: a synchronous connect needs no event loop, only a context to belong to.
  asio::io_context io;
  UnixSocket socket(io);
  std::error_code ec;
  socket.connect(*ep, ec);
  return !ec;
}

asio::awaitable<DeviceResult<Bytes>> read_exact(UnixSocket& socket, std::size_t n) {
  Bytes out;
  while (out.size() < n) {
    const std::size_t have = out.size();
    const std::size_t want = std::min(kChunk, n - have);
    out.resize(have + want);
    auto [ec, got] = co_await asio::async_read(socket, asio::buffer(out.data() + have, want),
                                               kTuple);
    if (ec || got != want) co_return socket_failed();
  }
  co_return out;
}

asio::awaitable<DeviceResult<Bytes>> read_some(UnixSocket& socket, std::size_t max) {
  // An empty buffer would complete at once with zero bytes, which the check below takes for a
  // failure.
  Bytes out(std::max<std::size_t>(max, 1), '\0');
  auto [ec, got] = co_await socket.async_read_some(asio::buffer(out), kTuple);
  if (ec || got == 0) co_return socket_failed();
  out.resize(got);
  co_return out;
}

asio::awaitable<DeviceResult<void>> write_all(UnixSocket& socket, BytesView bytes,
                                              std::size_t* written) {
  auto [ec, sent] = co_await asio::async_write(socket, asio::buffer(bytes.data(), bytes.size()),
                                               kTuple);
  // Counted before the error check so that a partial write still shows, and added rather than
  // assigned so one counter can span several calls.
  if (written) *written += sent;
  if (ec || sent != bytes.size()) co_return socket_failed();
  co_return DeviceResult<void>{};
}

std::optional<std::string> ip_address_text(BytesView raw) {
  char text[INET6_ADDRSTRLEN] = {};
  const int family = raw.size() == 4 ? AF_INET : raw.size() == 16 ? AF_INET6 : -1;
  if (family < 0 || !inet_ntop(family, raw.data(), text, sizeof text)) return std::nullopt;
  return std::string(text);
}

}  // namespace zpk::device
