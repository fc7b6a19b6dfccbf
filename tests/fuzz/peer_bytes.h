// What the fuzzing targets of the device readers share: the input arrives as the bytes that the
// other side of a stream socket sends, so a reader is fuzzed exactly as it reads from usbmuxd or
// the phone, short reads and an early end of stream included.
#pragma once

#include <cstddef>
#include <exception>
#include <utility>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/write.hpp>

#include "core/bytes.h"
#include "device/socket.h"

namespace zpk::fuzz {

// More than this would not fit the socket's buffer before anyone reads; such inputs are skipped.
inline constexpr std::size_t kMaxPeerBytes = 128 * 1024;

// Writes the bytes into one end of a socket pair, closes that end for writing, and runs
// `read(socket)` (a coroutine taking the other end) to completion. Requests the reader writes are
// left unread in the socket.
template <class Read>
void read_from_peer(BytesView bytes, Read read) {
  if (bytes.size() > kMaxPeerBytes) return;
  asio::io_context io;
  device::UnixSocket ours(io);
  device::UnixSocket theirs(io);
  asio::local::connect_pair(ours, theirs);
  asio::write(theirs, asio::buffer(bytes.data(), bytes.size()));
  theirs.shutdown(asio::socket_base::shutdown_send);
  asio::co_spawn(io, read(std::move(ours)), [](std::exception_ptr thrown) {
    if (thrown) std::rethrow_exception(thrown);  // a reader must report failures as values
  });
  io.run();
}

}  // namespace zpk::fuzz
