// Icon state delivery: the one step that puts a new Home Screen layout on the wire.
//
// send_icon_state frames the setIconState message, finds the phone, opens a SpringBoard
// services connection of its own, writes the message and waits briefly for a reply, whose
// content is never interpreted. Its answer tells three situations apart:
//   NotSent      not one byte of the message reached the connection: the phone is unchanged;
//   Interrupted  writing began and failed or ran out of time: the phone may hold all, part or
//                none of it;
//   Sent         every byte was written; the record says what came back.
// A missing or failed reply is part of Sent, never a failure: whether the write took is only
// ever decided by reading the phone back. The connection is closed before this returns, on
// every path. The caller holds DEVICE_LOCK.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "core/json.h"
#include "device/timeout.h"
#include "device/usbmux.h"
#include "plist/value.h"

namespace zpk::writer {

// The account of a sent message. Exactly one of reply_bytes and reply_wait is set.
struct SendRecord {
  std::uint64_t sent_bytes = 0;  // the framed message, length prefix included
  bool reply_received = false;
  std::optional<std::uint64_t> reply_bytes;  // the reply body's length
  std::optional<std::string> reply_wait;     // "TimeoutError" or "error"

  // {"replyBytes" | "replyWait", "replyReceived", "sentBytes"}.
  Json to_json() const;
};

struct NotSent {
  AppError error;
};
struct Interrupted {
  AppError error;
};
struct Sent {
  SendRecord record;
};
using SendOutcome = std::variant<NotSent, Interrupted, Sent>;

struct DeliveryLimits {
  device::Duration connect = std::chrono::seconds(30);
  device::Duration send = std::chrono::seconds(30);
  device::Duration reply = std::chrono::seconds(5);
};

// Frames `target` (the layout's containers) with the App Library list, if any, and delivers it
// to the phone `udid` through the usbmuxd socket at `socket_path`. A framing refusal is NotSent
// with "CONFLICT" and the refusal's text; the device lookup and the connection fail as NotSent
// with their errors; a write that fails before its first byte is NotSent too.
asio::awaitable<SendOutcome> send_icon_state(std::string udid, const plist::Array& target,
                                             const std::optional<std::vector<std::string>>& library,
                                             std::string socket_path, DeliveryLimits limits = {});

}  // namespace zpk::writer
