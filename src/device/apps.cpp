#include "device/apps.h"

#include <algorithm>
#include <chrono>

#include "device/framing.h"
#include "device/lockdown.h"
#include "device/timeout.h"
#include "plist/to_json.h"

namespace zpk::device {

namespace {

using namespace std::chrono_literals;
using plist::Array;
using plist::Dict;
using plist::Value;

bool is_complete(const Dict& reply) {
  const Value* status = reply.find("Status");
  return status && status->as_string() && *status->as_string() == "Complete";
}

std::string_view bundle_key(const Json& app) {
  if (!app.is_object()) return {};
  const auto it = app.find("CFBundleIdentifier");
  if (it == app.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

}  // namespace

Dict browse_request() {
  Dict options;
  options.set("ApplicationType", "Any");
  options.set("ShowPlaceholders", true);
  options.set("ReturnAttributes",
              Array{"CFBundleIdentifier", "CFBundleDisplayName", "CFBundleName", "ApplicationType",
                    "CFBundleShortVersionString", "CFBundleVersion", "IsPlaceholder",
                    "IsDemotedApp"});
  Dict d;
  d.set("Command", "Browse");
  d.set("ClientOptions", std::move(options));
  return d;
}

Dict uninstall_request(std::string_view bundle_id) {
  Dict d;
  d.set("Command", "Uninstall");
  d.set("ApplicationIdentifier", bundle_id);
  d.set("ClientOptions", Dict{});
  return d;
}

asio::awaitable<DeviceResult<DeviceStream>> installation_proxy_connect(const DeviceHandle& handle) {
  co_return co_await open_service(handle, std::string(kInstallationProxyService));
}

asio::awaitable<DeviceResult<std::vector<Value>>> browse_apps(const DeviceHandle& handle) {
  ZPK_CO_TRY(DeviceStream proxy, co_await installation_proxy_connect(handle));
  ZPK_CO_CHECK(co_await send_framed_plist(proxy, browse_request()));
  std::vector<Value> apps;
  for (;;) {
    ZPK_CO_TRY(Dict reply, co_await read_framed_plist(proxy));
    Value* list = reply.find("CurrentList");
    if (!list || !list->as_array()) break;
    for (Value& app : *list->as_array()) apps.push_back(std::move(app));
    if (is_complete(reply)) break;
  }
  co_return apps;
}

bool by_bundle_id(const Json& a, const Json& b) { return bundle_key(a) < bundle_key(b); }

Json app_list(const std::vector<Value>& apps) {
  std::vector<Json> converted;
  converted.reserve(apps.size());
  for (const Value& app : apps) converted.push_back(plist::plist_to_json(app));
  std::stable_sort(converted.begin(), converted.end(), by_bundle_id);
  Json out = Json::object();
  out["apps"] = Json(std::move(converted));
  return out;
}

asio::awaitable<Result<Json>> browse(const DeviceHandle& handle) {
  ZPK_CO_TRY(const std::vector<Value> apps, co_await with_timeout(120s, browse_apps(handle)));
  co_return app_list(apps);
}

asio::awaitable<DeviceResult<void>> uninstall_app(DeviceStream& installation_proxy,
                                                  std::string bundle_id) {
  ZPK_CO_CHECK(co_await send_framed_plist(installation_proxy, uninstall_request(bundle_id)));
  for (;;) {
    ZPK_CO_TRY(const Dict reply, co_await read_framed_plist(installation_proxy));
    const Value* description = reply.find("ErrorDescription");
    if (description && description->as_string()) {
      co_return device_fail(DeviceErrorKind::InstallFailed, *description->as_string());
    }
    // "PercentComplete" is progress and changes nothing.
    if (is_complete(reply)) co_return DeviceResult<void>{};
  }
}

}  // namespace zpk::device
