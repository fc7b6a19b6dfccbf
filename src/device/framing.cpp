#include "device/framing.h"

#include <algorithm>
#include <string>

#include "plist/codec.h"

namespace zpk::device {

namespace {

using plist::Dict;
using plist::Value;

const std::string* text_member(const Dict& d, std::string_view key) {
  const Value* v = d.find(key);
  return v ? v->as_string() : nullptr;
}

std::string integer_text(const plist::Integer& i) {
  if (const auto s = i.as_signed()) return std::to_string(*s);
  return std::to_string(i.bits);
}

asio::awaitable<DeviceResult<std::uint32_t>> read_length(DeviceStream& stream) {
  ZPK_CO_TRY(const Bytes prefix, co_await stream_read(stream, 4));
  co_return get_be32(prefix.data());
}

// The body of one frame; an announced length above kMaxReply is refused before any body byte is
// read.
asio::awaitable<DeviceResult<Bytes>> read_bounded_body(DeviceStream& stream) {
  ZPK_CO_TRY(const std::uint32_t length, co_await read_length(stream));
  if (length > kMaxReply) co_return unexpected_response("reply too large");
  co_return co_await stream_read(stream, length);
}

asio::awaitable<DeviceResult<void>> write_request(DeviceStream& stream, const Dict& request) {
  if (!stream.is_open()) co_return device_fail(DeviceErrorKind::NoConnection);
  auto body = plist::write_xml(Value(request));
  if (!body || body->size() > UINT32_MAX) co_return device_fail(DeviceErrorKind::PlistCodec);
  co_return co_await stream_write(stream, frame(*body));
}

}  // namespace

Bytes frame(BytesView body) {
  Bytes out;
  out.reserve(4 + body.size());
  put_be32(out, static_cast<std::uint32_t>(body.size()));
  out.append(body);
  return out;
}

DeviceError classify_phone_error(std::string_view text, const Dict& reply) {
  using K = DeviceErrorKind;
  if (text.find("NSDebugDescription=Canceled by user.") != std::string_view::npos) {
    return {K::Canceled, {}};
  }
  if (text.find("Developer mode is not enabled.") != std::string_view::npos) {
    return {K::DeveloperMode, {}};
  }
  if (text == "DeviceLocked") return {K::PhoneLocked, {}};
  if (text == "SessionInactive") return {K::SessionInactive, {}};
  if (text == "GetProhibited") return {K::Prohibited, {}};
  if (text == "InvalidHostID") return {K::NotPaired, {}};
  if (text == "InternalError") {
    const std::string* detailed = text_member(reply, "DetailedError");
    const std::string detail = detailed ? *detailed : "No context";
    if (detail.find("There is no matching entry in the device map for") != std::string::npos) {
      return {K::ImageNotMounted, {}};
    }
    return {K::InternalError, detail};
  }
  if (text == "MalformedCommand") return {K::MalformedCommand, {}};
  if (text == "UnsupportedWatchKey") return {K::WatchKey, {}};
  const std::string* description = text_member(reply, "ErrorDescription");
  if (text == "ApplicationVerificationFailed") {
    return {K::VerificationFailed, description ? *description : "No context"};
  }
  std::string detail(text);
  if (description) detail += " (" + *description + ")";
  return {K::PhoneError, std::move(detail)};
}

std::optional<DeviceError> reply_error(const Dict& reply) {
  const Value* error = reply.find("Error");
  if (!error) return std::nullopt;
  if (const std::string* s = error->as_string()) return classify_phone_error(*s, reply);
  if (const plist::Integer* i = error->as_integer()) {
    const std::string* named = text_member(reply, "ErrorString");
    return classify_phone_error(named ? *named : integer_text(*i), reply);
  }
  return DeviceError{DeviceErrorKind::UnexpectedResponse, "error value is not a string or integer"};
}

asio::awaitable<DeviceResult<void>> send_framed_plist(DeviceStream& stream, const Dict& request) {
  co_return co_await write_request(stream, request);
}

asio::awaitable<DeviceResult<Dict>> read_framed_plist(DeviceStream& stream) {
  ZPK_CO_TRY(const Bytes body, co_await read_bounded_body(stream));
  auto value = plist::read(body);
  if (!value || !value->as_dict()) co_return device_fail(DeviceErrorKind::PlistCodec);
  Dict reply = std::move(*value->as_dict());
  if (auto error = reply_error(reply)) co_return std::unexpected(std::move(*error));
  co_return reply;
}

asio::awaitable<DeviceResult<Dict>> exchange_framed_plist(DeviceStream& stream,
                                                          const Dict& request) {
  ZPK_CO_CHECK(co_await send_framed_plist(stream, request));
  co_return co_await read_framed_plist(stream);
}

asio::awaitable<DeviceResult<Bytes>> send_plist_request(DeviceStream& stream,
                                                        const Dict& request) {
  ZPK_CO_CHECK(co_await write_request(stream, request));
  co_return co_await read_bounded_body(stream);
}

asio::awaitable<DeviceResult<Bytes>> read_reply(DeviceStream& stream) {
  ZPK_CO_TRY(const std::uint32_t length, co_await read_length(stream));
  co_return co_await stream_read(stream, std::min(length, kMaxReply));
}

asio::awaitable<DeviceResult<void>> send_raw(DeviceStream& stream, BytesView bytes,
                                             std::size_t* written) {
  co_return co_await stream_write(stream, bytes, written);
}

}  // namespace zpk::device
