// The device probe: what an attached iPhone is, and whether it is ready for changes.
//
// A trusted phone (a lockdown session with the pairing record could be started) answers with
// its device facts, "paired" true, "readiness" "ready" and the supervision facts from two
// sources: the lockdown chaperone value and the configuration service's cloud configuration.
// A phone that does not trust this computer still answers, with "paired" false, "readiness"
// "untrusted", the facts it gives without a session and no "supervision".
#pragma once

#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "core/json.h"
#include "device/error.h"
#include "device/usbmux.h"
#include "plist/value.h"

namespace zpk::device {

inline constexpr std::string_view kConfigurationService = "com.apple.mobile.MCInstall";

// 20 to 64 bytes, each an ASCII hexadecimal digit (either case) or "-".
bool valid_udid(std::string_view udid);
// CONFLICT "Invalid device identifier" unless valid_udid.
Result<void> check_udid(std::string_view udid);

// {"udid", "paired"} and the six device facts, each plist_to_json of its lockdown value or
// null; all six are null when `values` is not a dictionary.
Json device_info(std::string_view udid, const plist::Value& values, bool paired);

// The supervision object from the outcomes of the chaperone query and of the configuration
// query (each a value or the AppError of its failure).
Json supervision_of(const Result<plist::Value>& chaperone, const Result<plist::Value>& cloud);

// The configuration service's reply to {"RequestType": "GetCloudConfiguration"}, read as a
// property list of either form; an "Error" in it is not a failure here.
asio::awaitable<DeviceResult<plist::Value>> cloud_configuration(const DeviceHandle& handle);

// The probe. Checks the UDID before anything else, then takes DEVICE_LOCK (and frees it before
// it returns, whatever the outcome). Must not be called by a task that holds the lock.
asio::awaitable<Result<Json>> probe_device(std::string udid,
                                           std::string socket_path =
                                               std::string(kUsbmuxdSocketPath));

}  // namespace zpk::device
