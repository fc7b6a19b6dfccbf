// Lockdown: the phone's control service on port 62078, and the pairing record that proves to
// the phone that it trusts this computer.
//
// With the pairing record the program starts a session (StartSession), which switches the
// lockdown connection to TLS; inside it, it reads device values (GetValue) and starts services
// (StartService), each reached on a port of its own, with TLS when the phone asks for it.
// Messages travel in the framing of framing.h.
//
// Two entry points, with different orders of their steps:
//   lockdown_session  pairing record (any failure but its deadline is "TRUST_REQUIRED"), then
//                     the lockdown connection and the session, each under 30 seconds;
//   open_service      lockdown connection, pairing record, session, service start, service
//                     connection, and TLS on it with the record read again when asked; the
//                     caller's with_timeout covers it all.
//
// The pairing record is read from usbmuxd at every use. What is made of it (the parsed record
// and its TLS configuration) is kept per phone in DEVICE_LOCK's PairingCache and used again
// while usbmuxd hands over the same bytes, so that a capture's five TLS connections parse the
// record and build the configuration once, not five times.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "core/bytes.h"
#include "device/error.h"
#include "device/pairing_cache.h"
#include "device/stream.h"
#include "device/timeout.h"
#include "device/tls.h"
#include "device/usbmux.h"
#include "plist/value.h"

namespace zpk::device {

inline constexpr std::uint16_t kLockdownPort = 62078;
// The deadline of each step of lockdown_session.
inline constexpr std::chrono::seconds kLockdownStepLimit{30};

struct PairingRecord {
  Bytes device_certificate;  // PEM
  Bytes host_private_key;    // PEM
  Bytes host_certificate;    // PEM
  Bytes root_private_key;    // PEM
  Bytes root_certificate;    // PEM: the only trust anchor for the phone's certificate
  std::string system_buid;
  std::string host_id;
  std::string wifi_mac_address;
  std::optional<Bytes> escrow_bag;
  std::optional<std::string> udid;
};

// A pairing record as usbmuxd handed it and as read, with the TLS client configuration made from
// its host certificate and key and its root certificate, or the failure of making it (reported
// when TLS is set up, as tls::client_context says). Never changed once made: the connections
// that one record authenticates share it.
struct PairingCredentials {
  Bytes bytes;
  PairingRecord record;
  DeviceResult<std::shared_ptr<const tls::Context>> tls;
};
using Credentials = std::shared_ptr<const PairingCredentials>;

// A lockdown connection on which StartSession succeeded and TLS is on; every request on it
// carries the stream's label.
struct LockdownSession {
  DeviceStream stream;
};

struct ServiceEndpoint {
  std::uint16_t port = 0;
  bool tls = false;
};

// Reads the record from the bytes usbmuxd gave (a property-list dictionary). Failures are
// UnexpectedResponse "failed to parse raw pairing file from bytes" (shape) or "failed to
// convert raw pairing file into pairing file" (a certificate that cannot be read).
DeviceResult<PairingRecord> parse_pairing_record(BytesView bytes);

// The credentials of the record `bytes` of the phone `udid`: the ones `cache` holds for the phone
// when they were made from exactly these bytes, otherwise new ones (parse_pairing_record, then
// tls::client_context), which the cache then holds in place of the old. A record that cannot be
// read fails as parse_pairing_record says, and the cache forgets the phone.
DeviceResult<Credentials> pairing_credentials(std::string_view udid, BytesView bytes,
                                              PairingCache& cache);

// Requests, with their members in the order the phone is sent them.
plist::Dict get_value_request(std::string_view label, const std::optional<std::string>& key,
                              const std::optional<std::string>& domain);
plist::Dict start_session_request(std::string_view label, const PairingRecord& record);
plist::Dict start_service_request(std::string_view service);

// The meaning of the replies (already checked for "Error").
DeviceResult<plist::Value> get_value_of(const plist::Dict& reply);
DeviceResult<void> start_session_of(const plist::Dict& reply);
DeviceResult<ServiceEndpoint> start_service_of(const plist::Dict& reply);

// read_pair_record, then pairing_credentials with DEVICE_LOCK's cache; when usbmuxd hands over no
// record, the cache forgets the phone too.
asio::awaitable<DeviceResult<Credentials>> load_pairing_record(const DeviceHandle& handle);
asio::awaitable<DeviceResult<DeviceStream>> open_lockdown(const DeviceHandle& handle);

// StartSession on the stream and, once the phone asks for it, TLS. Consumes the stream: on
// failure it is closed.
asio::awaitable<DeviceResult<LockdownSession>> lockdown_start_session(DeviceStream stream,
                                                                      Credentials credentials);

// GetValue on any lockdown stream (with or without a session); the reply's "Value".
asio::awaitable<DeviceResult<plist::Value>> lockdown_get_value(
    DeviceStream& stream, std::optional<std::string> key = std::nullopt,
    std::optional<std::string> domain = std::nullopt);

asio::awaitable<DeviceResult<ServiceEndpoint>> lockdown_start_service(DeviceStream& stream,
                                                                      std::string service);

// Switches the stream to TLS with the record's host certificate and key; the phone's
// certificate is accepted when the record's root certificate signed it, whatever its names and
// dates.
asio::awaitable<DeviceResult<void>> enable_tls(DeviceStream& stream,
                                               const PairingCredentials& credentials);

// The session used to read device values, each of its three steps (reading the pairing record,
// connecting to lockdown, starting the session) under `step_limit`. The caller holds
// DEVICE_LOCK. "TRUST_REQUIRED" "This Mac is not trusted by the iPhone" when the record cannot
// be had or the phone refuses it; "TIMEOUT" when a step outlives its deadline (the pairing
// record's included); a mapped error otherwise.
asio::awaitable<Result<LockdownSession>> lockdown_session(const DeviceHandle& handle,
                                                          Duration step_limit = kLockdownStepLimit);

// A stream to the named service, TLS on when the phone asks for it. The lockdown connection it
// opens is closed before it returns. Callers run it under with_timeout.
asio::awaitable<DeviceResult<DeviceStream>> open_service(const DeviceHandle& handle,
                                                         std::string service);

}  // namespace zpk::device
