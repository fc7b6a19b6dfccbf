// SpringBoard services: the service on the phone that owns the Home Screen.
//
// One connection serves several requests in turn, each written and its reply read before the
// next: getIconState (raw reply bytes, kept byte for byte), getHomeScreenIconMetrics and
// getIconPNGData (decoded replies). setIconState is a message the program builds itself, byte
// for byte, with set_icon_state_message; the writer sends it unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/bytes.h"
#include "device/error.h"
#include "device/stream.h"
#include "device/usbmux.h"
#include "plist/value.h"

namespace zpk::device {

inline constexpr std::string_view kSpringBoardService = "com.apple.springboardservices";

// The service connection (open_service of kSpringBoardService). Callers run it under
// with_timeout of 30 seconds.
asio::awaitable<DeviceResult<DeviceStream>> springboard_connect(const DeviceHandle& handle);

// {"command": "getIconState", "formatVersion": "2"}.
plist::Dict icon_state_request();

// getIconState through the raw exchange: the reply's body bytes, undecoded (at most 64 MiB).
asio::awaitable<DeviceResult<Bytes>> get_icon_state(DeviceStream& springboard);

// The whole reply dictionary of getHomeScreenIconMetrics.
asio::awaitable<DeviceResult<plist::Dict>> home_screen_icon_metrics(DeviceStream& springboard);

// The data under "pngData" of the getIconPNGData reply; UnexpectedResponse "missing pngData in
// icon response" when it is missing or not data.
asio::awaitable<DeviceResult<Bytes>> icon_png_data(DeviceStream& springboard,
                                                   std::string bundle_id);

// The framed setIconState message: 4 big-endian length bytes and the binary property list
// {"command": "setIconState", "iconState": X}. X is the array of all containers, or, with an
// App Library list, {"buttonBar": container 0, "iconLists": the pages, "ignored": the list}.
// Refusals, checked in this order: "Refusing to send an incomplete layout" (fewer than two
// containers or one that is not an array), "Refusing to send an empty or malformed App Library
// list" (an empty list or an empty identifier), "Could not encode the layout".
std::expected<Bytes, std::string> set_icon_state_message(
    const plist::Array& containers, const std::optional<std::vector<std::string>>& app_library);

}  // namespace zpk::device
