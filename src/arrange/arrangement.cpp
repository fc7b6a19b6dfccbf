/*
 * Turns loosely typed input into values the builder can compare. The layout becomes a map from
 * position path to item copy, metrics become positive integers or their defaults, and items become
 * text keys that ignore the order inside folders. The functions share no state, and the ones that
 * can fail do so only through a key's hash.
 */
#include "arrange/arrangement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "snapshot/hashes.h"
#include "snapshot/layout.h"
#include "unicode/text.h"

namespace zpk::arrange {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Converts any JSON number to a signed 64-bit integer, clamping at the ends of the range and
// dropping the fraction: 5.9 gives 5. The value must be a number.
std::optional<std::int64_t> number_value(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  const double d = v.get<double>();
  // NaN would pass both range checks below, and converting it to an integer is undefined.
  if (std::isnan(d)) return 0;
  const double t = std::trunc(d);
  // 2^63 is exactly representable; everything at or above it saturates.
  if (t >= 9223372036854775808.0) return kMax;
  if (t <= -9223372036854775808.0) return kMin;
  // The two checks above leave only values that fit, so the cast is defined.
  return static_cast<std::int64_t>(t);
}

// An optional sign and at least one digit, nothing else; none when outside the signed range.
std::optional<std::int64_t> parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate as a negative number so that the most negative value fits.
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tests for overflow before it happens. Division rounds toward zero, so for digit 8 the bound
    // is -922337203685477580 and that value may still take the digit, reaching the minimum
    // exactly; for digit 9 the bound is -922337203685477579 and the same value is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // The minimum has no positive counterpart, so 9223372036854775808 without a minus sign is out of
  // range.
  if (value == kMin) return std::nullopt;
  return -value;
}

std::string path_text(std::size_t p, std::size_t i) {
  return std::to_string(p) + "." + std::to_string(i);
}

}  // namespace

bool is_truthy(const Json* value) { return value != nullptr && is_truthy(*value); }

// JSON null falls to the default branch and is false, like an absent member. The text "false" is
// true because only its length counts.
bool is_truthy(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
      return value.get<double>() != 0.0;  // NaN is not 0
    case Json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return !value.empty();
    default:
      return false;
  }
}

PositionIndex index_layout(const plist::Array& containers) {
  PositionIndex index;
  for (std::size_t p = 0; p < containers.size(); ++p) {
    const plist::Array* container = containers[p].as_array();
    // A container that is not an array is skipped but still uses up its number, so the paths of
    // later containers keep matching their positions.
    if (!container) continue;
    for (std::size_t i = 0; i < container->size(); ++i) {
      const plist::Value& element = (*container)[i];
      const std::string path = path_text(p, i);
      // The folder itself is entered before its content, with no parent.
      index[path] = IndexedItem{element, p, std::nullopt};
      const plist::Dict* dict = element.as_dict();
      if (!dict || snapshot::classify_dict(*dict) != snapshot::ItemKind::Folder) continue;
      const plist::Value* lists = dict->find("iconLists");
      const plist::Array* pages = lists ? lists->as_array() : nullptr;
      if (!pages) continue;
      for (std::size_t fp = 0; fp < pages->size(); ++fp) {
        const plist::Array* page = (*pages)[fp].as_array();
        if (!page) continue;
        for (std::size_t fi = 0; fi < page->size(); ++fi) {
          index[path + "." + path_text(fp, fi)] = IndexedItem{(*page)[fi], p, path};
        }
      }
    }
  }
  return index;
}

std::uint64_t metric_value(const Json& metrics, std::string_view key, std::uint64_t fallback) {
  if (!metrics.is_object()) return fallback;
  const auto it = metrics.find(key);
  if (it == metrics.end()) return fallback;
  // Stays empty for booleans, null, arrays and objects, which then take the fallback like
  // unreadable text does.
  std::optional<std::int64_t> value;
  if (it->is_number()) {
    value = number_value(*it);
  } else if (it->is_string()) {
    value = parse_decimal(unicode::trim_white_space(it->get_ref<const std::string&>()));
  }
  // The fraction is already gone, so 0.5 has become 0 and takes the fallback as well. The check
  // also makes the unsigned cast below exact.
  if (!value || *value <= 0) return fallback;
  return static_cast<std::uint64_t>(*value);
}

// The fallbacks repeat the member defaults of Metrics, so a change to one belongs in both.
Metrics read_metrics(const Json& metrics) {
  Metrics m;
  m.rows = metric_value(metrics, "homeScreenIconRows", 6);
  m.columns = metric_value(metrics, "homeScreenIconColumns", 4);
  m.dock_max = metric_value(metrics, "homeScreenIconDockMaxCount", 4);
  m.folder_rows = metric_value(metrics, "homeScreenIconFolderRows", 3);
  m.folder_columns = metric_value(metrics, "homeScreenIconFolderColumns", 3);
  m.folder_max_pages = metric_value(metrics, "homeScreenIconFolderMaxPages", 15);
  return m;
}

// Metrics can be huge, and a wrapped product would turn a huge capacity into a tiny one: 2^33
// times 2^33 would wrap to 0.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return std::numeric_limits<std::uint64_t>::max();
  return out;
}

// Recurses into folders to any depth. A folder's name and page breaks are left out of its key, so
// renaming it or spreading its items over other pages does not change the key; empty folders all
// share "folder:".
Result<std::string> item_key(const plist::Value& item) {
  const plist::Dict* dict = item.as_dict();
  if (dict && snapshot::classify_dict(*dict) == snapshot::ItemKind::Folder) {
    std::vector<std::string> keys;
    const plist::Value* lists = dict->find("iconLists");
    if (const plist::Array* pages = lists ? lists->as_array() : nullptr) {
      for (const plist::Value& page : *pages) {
        const plist::Array* items = page.as_array();
        if (!items) continue;
        for (const plist::Value& inner : *items) keys.push_back(ZPK_TRY(item_key(inner)));
      }
    }
    // Sorting makes the key independent of the order inside the folder: items a and b give
    // "folder:leaf:a|leaf:b" either way round.
    std::sort(keys.begin(), keys.end());
    std::string out = "folder:";
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (k != 0) out += '|';
      out += keys[k];
    }
    return out;
  }
  if (dict) {
    for (const char* name : {"displayIdentifier", "bundleIdentifier"}) {
      const plist::Value* v = dict->find(name);
      const std::string* s = v ? v->as_string() : nullptr;
      // An empty or non-text identifier counts as missing, so the next name is tried and then the
      // hash.
      if (s && !s->empty()) return "leaf:" + *s;
    }
  }
  return "leaf:" + ZPK_TRY(snapshot::canonical_hash(item));
}

// The pointer refers into the object and is valid only while that object lives unchanged. A member
// holding JSON null gives a pointer to that null, so callers that treat null as absent must test
// for it.
const Json* json_member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool is_folder_item(const plist::Value& item) {
  const plist::Dict* dict = item.as_dict();
  return dict && snapshot::classify_dict(*dict) == snapshot::ItemKind::Folder;
}

std::string item_name(const plist::Value& item, const std::string& path) {
  const plist::Dict* dict = item.as_dict();
  const plist::Value* name = dict ? dict->find("displayName") : nullptr;
  const std::string* text = name ? name->as_string() : nullptr;
  return text && !text->empty() ? *text : path;
}

Result<std::vector<std::string>> page_keys(const plist::Value& container) {
  std::vector<std::string> keys;
  if (const plist::Array* items = container.as_array()) {
    keys.reserve(items->size());
    for (const plist::Value& item : *items) keys.push_back(ZPK_TRY(item_key(item)));
  }
  return keys;
}

}  // namespace zpk::arrange
