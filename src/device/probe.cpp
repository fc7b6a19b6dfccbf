/*
 * Builds a JSON report on one phone: basic facts in every report, and its supervision state when a
 * trusted session can be started. The path is chosen by the outcome of lockdown_session: success
 * leads to the full report, "TRUST_REQUIRED" to a reduced one over a plain lockdown connection,
 * and other errors end the probe. One device lock guard covers the whole run; the helpers rely on
 * it and must not take the lock themselves, since it is not re-entrant.
 */
#include "device/probe.h"

#include <chrono>

#include "device/framing.h"
#include "device/lock.h"
#include "device/lockdown.h"
#include "device/timeout.h"
#include "plist/codec.h"
#include "plist/to_json.h"

namespace zpk::device {

namespace {

using namespace std::chrono_literals;
using plist::Dict;
using plist::Value;

// Each row pairs the member name in the report with the key in the phone's reply.
constexpr std::pair<const char*, const char*> kFacts[] = {
    {"productType", "ProductType"},   {"productVersion", "ProductVersion"},
    {"buildVersion", "BuildVersion"}, {"deviceClass", "DeviceClass"},
    {"deviceName", "DeviceName"},     {"passwordProtected", "PasswordProtected"},
};

// Null stands for an absent or non-boolean value, so false appears only when the source really
// said false.
Json bool_or_null(const Value* v) {
  if (v && v->as_bool()) return *v->as_bool();
  return nullptr;
}

// Each step below is one with_timeout; they take what they work on as parameters.
asio::awaitable<DeviceResult<Value>> all_values(DeviceStream& stream) {
  co_return co_await lockdown_get_value(stream);
}

asio::awaitable<DeviceResult<Value>> chaperone_value(DeviceStream& stream) {
  co_return co_await lockdown_get_value(stream, "DeviceIsChaperoned",
                                        "com.apple.mobile.chaperone");
}

asio::awaitable<Result<Json>> trusted(std::string udid, DeviceHandle handle,
                                      LockdownSession session) {
  ZPK_CO_TRY(const Value values, co_await with_timeout(30s, all_values(session.stream)));
  Json result = device_info(udid, values, true);
  // These two results are kept as they are instead of ending the coroutine: a failure or timeout
  // becomes an error code inside "supervision", and the report is still "ready". Only the basic
  // values are required.
  const Result<Value> chaperone = co_await with_timeout(30s, chaperone_value(session.stream));
  const Result<Value> cloud = co_await with_timeout(30s, cloud_configuration(handle));
  result["supervision"] = supervision_of(chaperone, cloud);
  result["readiness"] = "ready";
  co_return result;
}

asio::awaitable<Result<Json>> untrusted(std::string udid, DeviceHandle handle) {
  ZPK_CO_TRY(DeviceStream stream, co_await with_timeout(30s, open_lockdown(handle)));
  const Result<Value> values = co_await with_timeout(30s, all_values(stream));
  // Without a session the phone may refuse the values. An empty dictionary then makes every fact
  // null, and the report still says "untrusted".
  Json result = device_info(udid, values ? *values : Value(Dict{}), false);
  result["readiness"] = "untrusted";
  co_return result;
}

}  // namespace

// Checks length and alphabet only; both 20 and 64 characters are accepted, and hyphens may stand
// anywhere. Eight hex digits, a hyphen and sixteen more make 25 characters and pass.
bool valid_udid(std::string_view udid) {
  if (udid.size() < 20 || udid.size() > 64) return false;
  for (const char c : udid) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '-') return false;
  }
  return true;
}

Result<void> check_udid(std::string_view udid) {
  if (!valid_udid(udid)) return fail("CONFLICT", "Invalid device identifier");
  return {};
}

Json device_info(std::string_view udid, const Value& values, bool paired) {
  Json out = Json::object();
  out["udid"] = std::string(udid);
  out["paired"] = paired;
  const Dict* d = values.as_dict();
  for (const auto& [member, key] : kFacts) {
    const Value* v = d ? d->find(key) : nullptr;
    out[member] = v ? plist::plist_to_json(*v) : Json(nullptr);
  }
  return out;
}

Json supervision_of(const Result<Value>& chaperone, const Result<Value>& cloud) {
  Json out = Json::object();
  std::optional<bool> chaperoned, cloud_supervised;
  if (chaperone) {
    out["lockdownChaperoned"] = bool_or_null(&*chaperone);
    if (chaperone->as_bool()) chaperoned = *chaperone->as_bool();
  } else {
    out["lockdownChaperonedError"] = chaperone.error().code;
  }
  if (cloud) {
    const Dict* reply = cloud->as_dict();
    const Value* config = reply ? reply->find("CloudConfiguration") : nullptr;
    const Dict* c = config ? config->as_dict() : nullptr;
    // An empty configuration counts as absent: it gives cloudConfigPresent false and
    // cloudConfigIsSupervised null.
    const bool present = c && !c->empty();
    out["cloudConfigPresent"] = present;
    const Value* is_supervised = c ? c->find("IsSupervised") : nullptr;
    out["cloudConfigIsSupervised"] = bool_or_null(is_supervised);
    if (is_supervised && is_supervised->as_bool()) cloud_supervised = *is_supervised->as_bool();
  } else {
    out["cloudConfigError"] = cloud.error().code;
  }
  // A true from either source wins over a false from the other; errors and nulls say nothing.
  Json supervised = nullptr;
  // An unset optional equals neither true nor false, so an unknown source drops out of both tests.
  // False with true gives true, false with an error gives false, and two unknowns leave null.
  if (chaperoned == true || cloud_supervised == true) {
    supervised = true;
  } else if (chaperoned == false || cloud_supervised == false) {
    supervised = false;
  }
  out["supervised"] = supervised;
  return out;
}

asio::awaitable<DeviceResult<Value>> cloud_configuration(const DeviceHandle& handle) {
  ZPK_CO_TRY(DeviceStream service, co_await open_service(handle, std::string(kConfigurationService)));
  Dict request;
  request.set("RequestType", "GetCloudConfiguration");
  ZPK_CO_TRY(const Bytes payload, co_await send_plist_request(service, request));
  auto value = plist::read(payload);
  if (!value) co_return device_fail(DeviceErrorKind::PlistCodec);
  co_return std::move(*value);
}

asio::awaitable<Result<Json>> probe_device(std::string udid, std::string socket_path) {
  // Checked before the lock, so a malformed identifier fails at once instead of queueing behind
  // another task.
  ZPK_CO_CHECK(check_udid(udid));
  // The guard needs a name: it must live in this frame until the awaited report is finished, or
  // another task could reach the phone midway.
  ZPK_CO_TRY(const DeviceLockGuard guard, co_await lock_device());
  ZPK_CO_TRY(DeviceHandle handle, co_await find_device(udid, std::move(socket_path)));
  auto session = co_await lockdown_session(handle);
  if (session) co_return co_await trusted(udid, std::move(handle), std::move(*session));
  if (session.error().code != "TRUST_REQUIRED") co_return std::unexpected(session.error());
  co_return co_await untrusted(udid, std::move(handle));
}

}  // namespace zpk::device
