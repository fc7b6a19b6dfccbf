#include "core/json.h"

namespace zpk {

namespace {

constexpr auto kReplace = nlohmann::json::error_handler_t::replace;

// Whether the arrays and objects of a text nest at most `limit` deep. Brackets inside strings do
// not count. Exact for every JSON text; for a text that is not JSON the answer does not matter,
// since the parser refuses it anyway.
bool nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::string dump_disk(const Json& value) { return value.dump(2, ' ', false, kReplace); }
std::string dump_disk(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, kReplace);
}

std::string dump_compact(const Json& value) { return value.dump(-1, ' ', false, kReplace); }
std::string dump_compact(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, kReplace);
}

std::optional<Json> parse_json(std::string_view text) {
  if (!nesting_within(text, kMaxJsonDepth)) return std::nullopt;
  Json out = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (out.is_discarded()) return std::nullopt;
  return out;
}

const Json* json_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool json_has_entries(const Json& object, std::string_view key) {
  const Json* member = json_member(object, key);
  return member && member->is_array() && !member->empty();
}

std::string json_text(const Json& object, std::string_view key) {
  const Json* member = json_member(object, key);
  return member && member->is_string() ? member->get<std::string>() : std::string();
}

}  // namespace zpk
