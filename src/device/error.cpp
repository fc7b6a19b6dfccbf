#include "device/error.h"

namespace zpk::device {

std::string error_text(const DeviceError& error) {
  using K = DeviceErrorKind;
  switch (error.kind) {
    case K::Socket: return "device socket io failed";
    case K::ClientTimeout: return "Operation Timeout";
    case K::NotPaired: return "device does not have pairing file";
    case K::NoConnection: return "no established connection";
    case K::DeviceNotListed: return "device not found";
    case K::PhoneLocked: return "device locked";
    case K::KeyFormat: return "PEM parse failed";
    case K::Tls: return "TLS error";
    case K::TlsVerifier: return "TLS verification build failed";
    case K::PlistCodec: return "io on plist";
    case K::UnexpectedResponse: return "unexpected response from device: " + error.detail;
    case K::Prohibited: return "this request was prohibited";
    case K::SessionInactive: return "no SSL session is active";
    case K::InternalError: return "internal error";
    case K::ImageNotMounted: return "image not mounted";
    case K::MalformedCommand: return "malformed command";
    case K::WatchKey: return "unsupported watch key";
    case K::DeveloperMode: return "Developer mode is not enabled";
    case K::Canceled: return "canceled by user";
    case K::VerificationFailed: return "Application verification failed: " + error.detail;
    case K::PhoneError: return "unknown error `" + error.detail + "` returned from device";
    case K::MuxResult: return error.detail;
    case K::InstallFailed: return "installation proxy operation failed: " + error.detail;
  }
  return "unknown device error";
}

AppError timeout_error() { return AppError("TIMEOUT", "Timed out waiting for the iPhone"); }

AppError map_err(const DeviceError& error) {
  using K = DeviceErrorKind;
  switch (error.kind) {
    case K::Socket:
    case K::NoConnection: return AppError("DISCONNECTED", "The connection to the iPhone dropped");
    case K::DeviceNotListed:
      return AppError("DISCONNECTED", "No matching iPhone is connected by USB");
    case K::ClientTimeout: return timeout_error();
    case K::NotPaired: return AppError("TRUST_REQUIRED", "This Mac is not trusted by the iPhone");
    case K::PhoneLocked: return AppError("DEVICE_LOCKED", "Unlock the iPhone and try again");
    default: return AppError("UNSUPPORTED", "iPhone communication failed: " + error_text(error));
  }
}

}  // namespace zpk::device
