#include "core/json.h"

namespace zpk {

namespace {
constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
}

std::string dump_disk(const Json& value) { return value.dump(2, ' ', false, kReplace); }
std::string dump_disk(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, kReplace);
}

std::string dump_compact(const Json& value) { return value.dump(-1, ' ', false, kReplace); }
std::string dump_compact(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, kReplace);
}

std::optional<Json> parse_json(std::string_view text) {
  Json out = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (out.is_discarded()) return std::nullopt;
  return out;
}

const Json* json_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string json_text(const Json& object, std::string_view key) {
  const Json* member = json_member(object, key);
  return member && member->is_string() ? member->get<std::string>() : std::string();
}

}  // namespace zpk
