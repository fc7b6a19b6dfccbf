/*
 * Sends one icon state message in a fixed sequence, each step with its own early exit: frame, find
 * the phone, connect, write, wait for a reply. The byte count kept during the write decides how a
 * failed write is reported, and a completed write yields a record whatever the reply does.
 */
#include "writer/delivery.h"

#include <utility>

#include "device/framing.h"
#include "device/springboard.h"

namespace zpk::writer {

namespace {

// The write under its deadline; `written` counts what reached the socket, also when the
// deadline cuts the write short.
asio::awaitable<device::DeviceResult<void>> write_message(device::DeviceStream& stream,
                                                          BytesView message, std::size_t* written) {
  co_return co_await device::send_raw(stream, message, written);
}

}  // namespace

// The optional fields appear only when set, so a reader can tell a reply from a failed wait by the
// key.
Json SendRecord::to_json() const {
  Json out = {{"replyReceived", reply_received}, {"sentBytes", sent_bytes}};
  if (reply_bytes) out["replyBytes"] = *reply_bytes;
  if (reply_wait) out["replyWait"] = *reply_wait;
  return out;
}

asio::awaitable<SendOutcome> send_icon_state(std::string udid, const plist::Array& target,
                                             const std::optional<std::vector<std::string>>& library,
                                             std::string socket_path, DeliveryLimits limits) {
  // Framed before the phone is looked up, so a layout that cannot be framed causes no device
  // traffic.
  auto message = device::set_icon_state_message(target, library);
  if (!message) co_return NotSent{AppError("CONFLICT", std::move(message).error())};

  auto handle = co_await device::find_device(std::move(udid), std::move(socket_path));
  if (!handle) co_return NotSent{std::move(handle).error()};

  auto stream = co_await device::with_timeout(limits.connect, device::springboard_connect(*handle));
  if (!stream) co_return NotSent{std::move(stream).error()};

  std::size_t written = 0;
  const auto sent =
      co_await device::with_timeout(limits.send, write_message(*stream, *message, &written));
  if (!sent) {
    stream->close();
    // With 0 bytes written the phone saw nothing; a single byte is enough to make its state
    // uncertain.
    if (written == 0) co_return NotSent{sent.error()};
    co_return Interrupted{sent.error()};
  }

  SendRecord record;
  record.sent_bytes = message->size();
  const auto reply = co_await device::with_timeout(limits.reply, device::read_reply(*stream));
  if (reply) {
    record.reply_received = true;
    record.reply_bytes = reply->size();
  } else {
    // Only the deadline's own error is named "TimeoutError"; a connection dropped by the phone,
    // for example, is "error".
    record.reply_wait = reply.error() == device::timeout_error() ? "TimeoutError" : "error";
  }
  stream->close();
  co_return Sent{std::move(record)};
}

}  // namespace zpk::writer
