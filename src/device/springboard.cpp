/*
 * Builds property list requests for the phone's Home Screen service and picks from the replies
 * what callers need. The queries run on a stream the caller opened with springboard_connect and
 * passes in. The layout change does no I/O here: its message is checked, encoded and returned, or
 * refused with a text.
 */
#include "device/springboard.h"

#include <cstdint>
#include <utility>
#include <variant>

#include "device/framing.h"
#include "device/lockdown.h"
#include "plist/codec.h"

namespace zpk::device {

using plist::Array;
using plist::Dict;
using plist::Value;

asio::awaitable<DeviceResult<DeviceStream>> springboard_connect(const DeviceHandle& handle) {
  co_return co_await open_service(handle, std::string(kSpringBoardService));
}

Dict icon_state_request() {
  Dict d;
  d.set("command", "getIconState");
  d.set("formatVersion", "2");
  return d;
}

asio::awaitable<DeviceResult<Bytes>> get_icon_state(DeviceStream& springboard) {
  co_return co_await send_plist_request(springboard, icon_state_request());
}

asio::awaitable<DeviceResult<Dict>> home_screen_icon_metrics(DeviceStream& springboard) {
  Dict request;
  request.set("command", "getHomeScreenIconMetrics");
  co_return co_await exchange_framed_plist(springboard, request);
}

asio::awaitable<DeviceResult<Bytes>> icon_png_data(DeviceStream& springboard,
                                                   std::string bundle_id) {
  Dict request;
  request.set("command", "getIconPNGData");
  request.set("bundleId", std::move(bundle_id));
  ZPK_CO_TRY(Dict reply, co_await exchange_framed_plist(springboard, request));
  // This points into the local reply, so the bytes can be moved out below instead of copied.
  Value* png = reply.find("pngData");
  plist::Data* data = png ? std::get_if<plist::Data>(&png->v) : nullptr;
  if (!data) co_return unexpected_response("missing pngData in icon response");
  co_return std::move(data->bytes);
}

std::expected<Bytes, std::string> set_icon_state_message(
    const Array& containers, const std::optional<std::vector<std::string>>& app_library) {
  // Container 0 is the button bar and the rest are pages, so two is the least that holds a page.
  // What the arrays contain is not checked.
  if (containers.size() < 2) return std::unexpected("Refusing to send an incomplete layout");
  for (const Value& c : containers) {
    if (!c.is_array()) return std::unexpected("Refusing to send an incomplete layout");
  }
  if (app_library) {
    // No list at all is valid and selects the plain array form below; a list that is present but
    // empty is refused.
    bool malformed = app_library->empty();
    for (const std::string& id : *app_library) malformed = malformed || id.empty();
    if (malformed) return std::unexpected("Refusing to send an empty or malformed App Library list");
  }

  Value icon_state;
  if (!app_library) {
    icon_state = Value(containers);
  } else {
    // Containers [A, B, C] give buttonBar A and iconLists [B, C]; the size check above keeps
    // begin() + 1 in range.
    Array pages(containers.begin() + 1, containers.end());
    Array ignored(app_library->begin(), app_library->end());
    Dict d;
    d.set("buttonBar", containers.front());
    d.set("iconLists", std::move(pages));
    d.set("ignored", std::move(ignored));
    icon_state = Value(std::move(d));
  }
  Dict message;
  message.set("command", "setIconState");
  message.set("iconState", std::move(icon_state));

  auto body = plist::write_binary(Value(std::move(message)));
  // The frame's length field has four bytes, so a larger body could not be announced.
  if (!body || body->size() > UINT32_MAX) return std::unexpected("Could not encode the layout");
  return frame(*body);
}

}  // namespace zpk::device
