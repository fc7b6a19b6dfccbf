/*
 * Turns a pairing record into checked credentials and takes a connection through the lockdown
 * exchange: StartSession, then TLS, then GetValue or StartService. The request builders and reply
 * readers do no input or output; the coroutines join them through exchange_framed_plist, so
 * message rules can be changed apart from the traffic. What is parsed from a record is shared
 * through the cache in DEVICE_LOCK, whichever entry point asked for it. The order of calls
 * matters: TLS starts only after the StartSession reply has been read and accepted, and a
 * service's port is known only from a reply inside the session.
 */
#include "device/lockdown.h"

#include <chrono>
#include <utility>

#include "device/framing.h"
#include "device/lock.h"
#include "device/timeout.h"
#include "device/tls.h"
#include "plist/codec.h"

namespace zpk::device {

namespace {

using namespace std::chrono_literals;
using plist::Dict;
using plist::Value;

}  // namespace

DeviceResult<PairingRecord> parse_pairing_record(BytesView bytes) {
  const auto shape = [] { return unexpected_response("failed to parse raw pairing file from bytes"); };
  auto value = plist::read(bytes);
  if (!value || !value->as_dict()) return shape();
  const Dict& d = *value->as_dict();
  // Both lookups return pointers into `value`, null when the member is absent or has another type.
  // They stay good only while `value` lives, which is why the members are copied into the record
  // before returning.
  const auto data = [&](std::string_view key) -> const Bytes* {
    const Value* v = d.find(key);
    return v && v->as_data() ? &v->as_data()->bytes : nullptr;
  };
  const auto text = [&](std::string_view key) -> const std::string* {
    const Value* v = d.find(key);
    return v ? v->as_string() : nullptr;
  };
  const Bytes* device_certificate = data("DeviceCertificate");
  const Bytes* host_private_key = data("HostPrivateKey");
  const Bytes* host_certificate = data("HostCertificate");
  const Bytes* root_private_key = data("RootPrivateKey");
  const Bytes* root_certificate = data("RootCertificate");
  const std::string* system_buid = text("SystemBUID");
  const std::string* host_id = text("HostID");
  const std::string* wifi = text("WiFiMACAddress");
  if (!device_certificate || !host_private_key || !host_certificate || !root_private_key ||
      !root_certificate || !system_buid || !host_id || !wifi) {
    return shape();
  }
  // The optional members, when present, must have their types too.
  const Value* escrow = d.find("EscrowBag");
  const Value* udid = d.find("UDID");
  if ((escrow && !escrow->as_data()) || (udid && !udid->as_string())) return shape();

  // Only the three certificates are test-read here. The private keys are copied as they came, so a
  // host key that cannot be used shows up later, when pairing_credentials builds the TLS
  // configuration.
  for (const Bytes* pem : {device_certificate, host_certificate, root_certificate}) {
    if (!tls::readable_certificate(*pem)) {
      return unexpected_response("failed to convert raw pairing file into pairing file");
    }
  }
  PairingRecord r;
  r.device_certificate = *device_certificate;
  r.host_private_key = *host_private_key;
  r.host_certificate = *host_certificate;
  r.root_private_key = *root_private_key;
  r.root_certificate = *root_certificate;
  r.system_buid = *system_buid;
  r.host_id = *host_id;
  r.wifi_mac_address = *wifi;
  if (escrow) r.escrow_bag = escrow->as_data()->bytes;
  if (udid) r.udid = *udid->as_string();
  return r;
}

DeviceResult<Credentials> pairing_credentials(std::string_view udid, BytesView bytes,
                                              PairingCache& cache) {
  // The comparison covers the whole record, so a single changed byte leads to a new parse. `kept`
  // shares ownership, so another task may replace or forget the cache entry while this caller
  // still uses it.
  if (Credentials kept = cache.find(udid); kept && kept->bytes == bytes) return kept;
  auto record = parse_pairing_record(bytes);
  if (!record) {
    cache.forget(udid);
    return std::unexpected(std::move(record).error());
  }
  auto made = std::make_shared<PairingCredentials>();
  made->bytes = Bytes(bytes);
  made->record = std::move(*record);
  // Refers to the record inside `made`, since the local `record` has been moved from by now.
  const PairingRecord& r = made->record;
  auto context = tls::client_context(r.host_certificate, r.host_private_key, r.root_certificate);
  if (context) {
    made->tls = std::make_shared<const tls::Context>(std::move(*context));
  } else {
    // A failed configuration is stored, not returned, and is cached with the record. The same
    // bytes then give the same failure without another attempt, and callers meet it in enable_tls,
    // after StartSession has been exchanged.
    made->tls = std::unexpected(std::move(context).error());
  }
  cache.keep(std::string(udid), made);
  return made;
}

// An absent key or domain is left out of the request, not sent as empty text. With neither, the
// request names no particular value, which is how the device probe asks for all of them.
Dict get_value_request(std::string_view label, const std::optional<std::string>& key,
                       const std::optional<std::string>& domain) {
  Dict d;
  d.set("Label", label);
  d.set("Request", "GetValue");
  if (key) d.set("Key", *key);
  if (domain) d.set("Domain", *domain);
  return d;
}

// Only the two identifiers leave the record here; its certificates and keys are not part of the
// message.
Dict start_session_request(std::string_view label, const PairingRecord& record) {
  Dict d;
  d.set("Label", label);
  d.set("Request", "StartSession");
  d.set("HostID", record.host_id);
  d.set("SystemBUID", record.system_buid);
  return d;
}

Dict start_service_request(std::string_view service) {
  Dict d;
  d.set("Request", "StartService");
  d.set("Service", service);
  return d;
}

DeviceResult<Value> get_value_of(const Dict& reply) {
  const Value* v = reply.find("Value");
  if (!v) return unexpected_response("missing Value in GetValue response");
  return *v;
}

DeviceResult<void> start_session_of(const Dict& reply) {
  const Value* v = reply.find("EnableSessionSSL");
  if (!v || !v->as_bool()) {
    return unexpected_response("missing EnableSessionSSL in StartSession response");
  }
  // A session without TLS is refused because lockdown_start_session goes straight on to the
  // handshake. A missing or non-boolean member has already failed above with its own message.
  if (!*v->as_bool()) return unexpected_response("EnableSessionSSL is false in StartSession response");
  return {};
}

DeviceResult<ServiceEndpoint> start_service_of(const Dict& reply) {
  const Value* port = reply.find("Port");
  if (!port || !port->as_integer()) {
    return unexpected_response("missing Port in StartService response");
  }
  const auto number = port->as_integer()->as_unsigned();
  if (!number) return unexpected_response("Port is not an unsigned integer in StartService response");
  // The range is checked before the narrowing cast: 65535 passes, while 65536 would otherwise wrap
  // to port 0.
  if (*number > UINT16_MAX) return unexpected_response("Port is out of range in StartService response");
  const Value* tls = reply.find("EnableServiceSSL");
  // An absent or non-boolean EnableServiceSSL counts as false, so the service connection then
  // stays without TLS.
  return ServiceEndpoint{static_cast<std::uint16_t>(*number), tls && tls->as_bool() && *tls->as_bool()};
}

asio::awaitable<DeviceResult<Credentials>> load_pairing_record(const DeviceHandle& handle) {
  auto bytes = co_await read_pair_record(handle);
  if (!bytes) {
    DEVICE_LOCK.pairing.forget(handle.udid);
    co_return std::unexpected(std::move(bytes).error());
  }
  co_return pairing_credentials(handle.udid, *bytes, DEVICE_LOCK.pairing);
}

asio::awaitable<DeviceResult<DeviceStream>> open_lockdown(const DeviceHandle& handle) {
  co_return co_await connect_port(handle, kLockdownPort);
}

// Both parameters are taken by value so that this coroutine's frame owns them. A failure at any
// step destroys the stream with the frame, and the credentials outlive the handshake, which holds
// them only by reference, even if the cache drops them meanwhile.
asio::awaitable<DeviceResult<LockdownSession>> lockdown_start_session(DeviceStream stream,
                                                                      Credentials credentials) {
  ZPK_CO_TRY(const Dict reply,
             co_await exchange_framed_plist(
                 stream, start_session_request(stream.label, credentials->record)));
  ZPK_CO_CHECK(start_session_of(reply));
  ZPK_CO_CHECK(co_await enable_tls(stream, *credentials));
  co_return LockdownSession{std::move(stream)};
}

asio::awaitable<DeviceResult<Value>> lockdown_get_value(DeviceStream& stream,
                                                        std::optional<std::string> key,
                                                        std::optional<std::string> domain) {
  ZPK_CO_TRY(const Dict reply, co_await exchange_framed_plist(
                                   stream, get_value_request(stream.label, key, domain)));
  co_return get_value_of(reply);
}

asio::awaitable<DeviceResult<ServiceEndpoint>> lockdown_start_service(DeviceStream& stream,
                                                                      std::string service) {
  ZPK_CO_TRY(const Dict reply,
             co_await exchange_framed_plist(stream, start_service_request(service)));
  co_return start_service_of(reply);
}

asio::awaitable<DeviceResult<void>> enable_tls(DeviceStream& stream,
                                               const PairingCredentials& credentials) {
  co_return co_await start_tls(stream, credentials.tls);
}

// Each step gets the full limit for itself, so with the default the three together may take up to
// about 90 seconds.
asio::awaitable<Result<LockdownSession>> lockdown_session(const DeviceHandle& handle,
                                                          Duration step_limit) {
  // A usbmuxd that takes the request and never answers would otherwise hold DEVICE_LOCK for good.
  auto record = co_await with_timeout(step_limit, load_pairing_record(handle));
  if (!record) {
    // The deadline is told apart first, so that a usbmuxd that stays silent is not reported as
    // missing trust. Every other failure to get the record becomes NotPaired, whatever its cause.
    if (record.error() == timeout_error()) co_return std::unexpected(std::move(record).error());
    co_return std::unexpected(map_err(DeviceError{DeviceErrorKind::NotPaired, {}}));
  }
  ZPK_CO_TRY(DeviceStream stream, co_await with_timeout(step_limit, open_lockdown(handle)));
  co_return co_await with_timeout(step_limit,
                                  lockdown_start_session(std::move(stream), std::move(*record)));
}

// Connecting comes before reading the record, so an unreachable phone is reported as a connection
// failure even when its record is missing too. No step has a deadline of its own here.
asio::awaitable<DeviceResult<DeviceStream>> open_service(const DeviceHandle& handle,
                                                         std::string service) {
  ZPK_CO_TRY(DeviceStream lockdown, co_await open_lockdown(handle));
  ZPK_CO_TRY(Credentials record, co_await load_pairing_record(handle));
  ZPK_CO_TRY(LockdownSession session,
             co_await lockdown_start_session(std::move(lockdown), std::move(record)));
  ZPK_CO_TRY(const ServiceEndpoint endpoint,
             co_await lockdown_start_service(session.stream, std::move(service)));
  ZPK_CO_TRY(DeviceStream stream, co_await connect_port(handle, endpoint.port));
  if (endpoint.tls) {
    // The first credentials were moved into the session, so they are loaded again. If usbmuxd
    // returns the same bytes, the cache normally supplies the parsed record and its configuration.
    ZPK_CO_TRY(const Credentials again, co_await load_pairing_record(handle));
    ZPK_CO_CHECK(co_await enable_tls(stream, *again));
  }
  // The lockdown session stays open until the service connection is made and, if asked for,
  // encrypted. On an earlier failure it goes away with this frame instead.
  session.stream.close();
  co_return stream;
}

}  // namespace zpk::device
