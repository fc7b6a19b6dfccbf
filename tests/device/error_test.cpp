/*
 * Fixes the code and the exact message that map_err gives for each kind of device error listed.
 * One table pairs the errors with the expected text and one loop runs through it. Lost
 * connections, time-outs, missing trust and a locked phone have codes of their own, while the
 * remaining rows share UNSUPPORTED and differ in their message.
 */
#include <gtest/gtest.h>

#include "device/error.h"

namespace zpk::device {
namespace {

using K = DeviceErrorKind;

TEST(MapErr, EveryKindGivesItsCodeAndMessage) {
  // Starts the message of each UNSUPPORTED row. The rows with other codes expect a complete
  // sentence without it.
  const std::string comm = "iPhone communication failed: ";
  const struct {
    // The second member is a detail text that just some kinds show. "No context" appears in the
    // message for VerificationFailed but is dropped for InternalError. MuxResult puts its detail
    // straight after the prefix, with no words of its own.
    DeviceError error;
    const char* code;
    std::string message;
  } cases[] = {
      {{K::Socket, ""}, "DISCONNECTED", "The connection to the iPhone dropped"},
      {{K::NoConnection, ""}, "DISCONNECTED", "The connection to the iPhone dropped"},
      {{K::DeviceNotListed, ""}, "DISCONNECTED", "No matching iPhone is connected by USB"},
      {{K::ClientTimeout, ""}, "TIMEOUT", "Timed out waiting for the iPhone"},
      {{K::NotPaired, ""}, "TRUST_REQUIRED", "This Mac is not trusted by the iPhone"},
      {{K::PhoneLocked, ""}, "DEVICE_LOCKED", "Unlock the iPhone and try again"},
      {{K::KeyFormat, ""}, "UNSUPPORTED", comm + "PEM parse failed"},
      {{K::Tls, ""}, "UNSUPPORTED", comm + "TLS error"},
      {{K::TlsVerifier, ""}, "UNSUPPORTED", comm + "TLS verification build failed"},
      {{K::PlistCodec, ""}, "UNSUPPORTED", comm + "io on plist"},
      {{K::UnexpectedResponse, "reply too large"}, "UNSUPPORTED",
       comm + "unexpected response from device: reply too large"},
      {{K::Prohibited, ""}, "UNSUPPORTED", comm + "this request was prohibited"},
      {{K::SessionInactive, ""}, "UNSUPPORTED", comm + "no SSL session is active"},
      {{K::InternalError, "No context"}, "UNSUPPORTED", comm + "internal error"},
      {{K::ImageNotMounted, ""}, "UNSUPPORTED", comm + "image not mounted"},
      {{K::MalformedCommand, ""}, "UNSUPPORTED", comm + "malformed command"},
      {{K::WatchKey, ""}, "UNSUPPORTED", comm + "unsupported watch key"},
      {{K::DeveloperMode, ""}, "UNSUPPORTED", comm + "Developer mode is not enabled"},
      {{K::Canceled, ""}, "UNSUPPORTED", comm + "canceled by user"},
      {{K::VerificationFailed, "No context"}, "UNSUPPORTED",
       comm + "Application verification failed: No context"},
      {{K::PhoneError, "Weird (because)"}, "UNSUPPORTED",
       comm + "unknown error `Weird (because)` returned from device"},
      {{K::MuxResult, "bad device"}, "UNSUPPORTED", comm + "bad device"},
      {{K::InstallFailed, "no such app"}, "UNSUPPORTED",
       comm + "installation proxy operation failed: no such app"},
  };
  for (const auto& c : cases) {
    const AppError e = map_err(c.error);
    // Many rows share a code, so a mismatch also prints the expected message to tell which row
    // failed.
    EXPECT_EQ(e.code, c.code) << c.message;
    EXPECT_EQ(e.message, c.message);
  }
}

}  // namespace
}  // namespace zpk::device
