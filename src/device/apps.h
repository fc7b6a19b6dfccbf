// The installation proxy: the installed apps (Browse) and their deletion (Uninstall).
//
// None of these takes DEVICE_LOCK; every caller holds it already.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "core/json.h"
#include "device/error.h"
#include "device/stream.h"
#include "device/usbmux.h"
#include "plist/value.h"

namespace zpk::device {

inline constexpr std::string_view kInstallationProxyService = "com.apple.mobile.installation_proxy";

plist::Dict browse_request();
plist::Dict uninstall_request(std::string_view bundle_id);

asio::awaitable<DeviceResult<DeviceStream>> installation_proxy_connect(const DeviceHandle& handle);

// Starts the service, sends Browse and collects the apps of every reply in the order the phone
// sent them, until a reply says "Status" "Complete" or has no "CurrentList" array.
asio::awaitable<DeviceResult<std::vector<plist::Value>>> browse_apps(const DeviceHandle& handle);

// Whether a comes before b: by "CFBundleIdentifier" (a missing or non-text one counts as the
// empty text) in byte order.
bool by_bundle_id(const Json& a, const Json& b);

// {"apps": [...]}: the apps converted to JSON and stably sorted with by_bundle_id.
Json app_list(const std::vector<plist::Value>& apps);

// browse_apps under a deadline of 120 seconds, as the app list.
asio::awaitable<Result<Json>> browse(const DeviceHandle& handle);

// Deletes one app: sends Uninstall and reads past progress replies until "Status" "Complete".
// A reply with a text "ErrorDescription" fails with InstallFailed; an "Error" fails as the reply
// reader classifies it. No deadline of its own: the writer runs it under 180 seconds.
asio::awaitable<DeviceResult<void>> uninstall_app(DeviceStream& installation_proxy,
                                                  std::string bundle_id);

}  // namespace zpk::device
