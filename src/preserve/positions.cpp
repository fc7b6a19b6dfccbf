/*
 * Compares two layouts slot by slot and reports each slot whose hashes differ or that only one
 * side has. Items are matched by position, not identity, so removing one also reports those that
 * move up: [A, B, C] against [B, C] gives slots 0, 1 and 2, the last with a null "after".
 */
#include "preserve/positions.h"

#include <algorithm>

#include "preserve/preservation.h"
#include "snapshot/hashes.h"
#include "snapshot/layout.h"

namespace zpk::preserve {

Json describe_item(const plist::Value* item) {
  const plist::Dict* dict = item ? item->as_dict() : nullptr;
  if (!dict) return nullptr;
  const plist::Value* name = dict->find("displayName");
  const std::string* text = name ? name->as_string() : nullptr;
  if (snapshot::is_folder(*dict)) return "[folder] " + (text ? *text : std::string("None"));
  if (text && !text->empty()) return *text;
  return item_identity(*dict);
}

Result<Json> diff_positions(const plist::Array& before, const plist::Array& after) {
  static const plist::Array kEmpty;
  // A container that is past the end or not an array reads as empty, so the shorter layout needs
  // no special case below.
  auto container = [](const plist::Array& layout, std::size_t c) -> const plist::Array& {
    if (c >= layout.size()) return kEmpty;
    const plist::Array* items = layout[c].as_array();
    return items ? *items : kEmpty;
  };
  Json out = Json::array();
  const std::size_t containers = std::max(before.size(), after.size());
  for (std::size_t c = 0; c < containers; ++c) {
    const plist::Array& b = container(before, c);
    const plist::Array& a = container(after, c);
    const std::size_t slots = std::max(b.size(), a.size());
    for (std::size_t i = 0; i < slots; ++i) {
      const plist::Value* bi = i < b.size() ? &b[i] : nullptr;
      const plist::Value* ai = i < a.size() ? &a[i] : nullptr;
      // Hashes are taken only when both sides have an item; a failed hash ends the whole
      // comparison with its error.
      if (bi && ai &&
          ZPK_TRY(snapshot::dict_hash(*bi)) == ZPK_TRY(snapshot::dict_hash(*ai))) {
        continue;
      }
      out.push_back(Json{{"after", describe_item(ai)},
                         {"before", describe_item(bi)},
                         {"container", c},
                         {"index", i}});
    }
  }
  return out;
}

}  // namespace zpk::preserve
