// The failure value of the device-services client (usbmuxd, lockdown and the phone's services)
// and its one translation into the AppError that commands reject with.
//
// Every kind has a fixed text; the kinds that carry a detail insert it where their text says.
// These texts reach the user through map_err, so they are part of the interface.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "core/app_error.h"

namespace zpk::device {

enum class DeviceErrorKind : std::uint8_t {
  Socket,              // "device socket io failed"
  ClientTimeout,       // "Operation Timeout"
  NotPaired,           // "device does not have pairing file"
  NoConnection,        // "no established connection"
  DeviceNotListed,     // "device not found"
  PhoneLocked,         // "device locked"
  KeyFormat,           // "PEM parse failed"
  Tls,                 // "TLS error"
  TlsVerifier,         // "TLS verification build failed"
  PlistCodec,          // "io on plist"
  UnexpectedResponse,  // "unexpected response from device: " + detail
  Prohibited,          // "this request was prohibited"
  SessionInactive,     // "no SSL session is active"
  InternalError,       // "internal error" (the detail is kept, not shown)
  ImageNotMounted,     // "image not mounted"
  MalformedCommand,    // "malformed command"
  WatchKey,            // "unsupported watch key"
  DeveloperMode,       // "Developer mode is not enabled"
  Canceled,            // "canceled by user"
  VerificationFailed,  // "Application verification failed: " + detail
  PhoneError,          // "unknown error `" + detail + "` returned from device"
  MuxResult,           // the detail itself: "bad command", "bad device", ...
  InstallFailed,       // "installation proxy operation failed: " + detail
};

struct DeviceError {
  DeviceErrorKind kind = DeviceErrorKind::Socket;
  std::string detail;

  bool operator==(const DeviceError&) const = default;
};

template <class T>
using DeviceResult = std::expected<T, DeviceError>;

inline std::unexpected<DeviceError> device_fail(DeviceErrorKind kind, std::string detail = {}) {
  return std::unexpected(DeviceError{kind, std::move(detail)});
}
// Shorthand for the most frequent failure: a reply without a member or of the wrong shape.
inline std::unexpected<DeviceError> unexpected_response(std::string detail) {
  return device_fail(DeviceErrorKind::UnexpectedResponse, std::move(detail));
}

// The kind's fixed text with the detail inserted where the kind has one.
std::string error_text(const DeviceError& error);

// Total: every kind gives an AppError. The connection and trust kinds have codes of their own;
// every other kind is "UNSUPPORTED" with "iPhone communication failed: " and the error's text.
AppError map_err(const DeviceError& error);

// The AppError of an expired deadline.
AppError timeout_error();

}  // namespace zpk::device
