/*
 * Walks nested layouts and compares them by item identity. One recursive template serves both the
 * const and the mutable walk, and the counts and sets are built from the pointers it gathers.
 * Those pointers refer into the containers passed in, so they hold only while the containers live
 * and their arrays are not resized. check_preservation then compares the count maps of the current
 * and target leaves.
 */
#include "preserve/preservation.h"

#include <algorithm>

#include "snapshot/layout.h"

namespace zpk::preserve {
namespace {

// Appends the leaves found in `value` to `out`, in walk order.
template <class V, class Out>
void collect(V& value, Out& out) {
  if (auto* dict = value.as_dict()) {
    if (!snapshot::is_folder(*dict)) {
      out.push_back(&value);
      return;
    }
    // The folder itself is not added. Its lists are an array of pages, and the array branch below
    // descends through both levels.
    if (auto* lists = dict->find("iconLists")) collect(*lists, out);
    return;
  }
  if (auto* array = value.as_array()) {
    for (auto& element : *array) collect(element, out);
  }
}

}  // namespace

std::vector<const plist::Value*> leaves(const plist::Array& containers) {
  std::vector<const plist::Value*> out;
  for (const plist::Value& container : containers) collect(container, out);
  return out;
}

std::vector<plist::Value*> mutable_leaves(plist::Array& containers) {
  std::vector<plist::Value*> out;
  for (plist::Value& container : containers) collect(container, out);
  return out;
}

void collect_folders(const plist::Value& value, std::vector<const plist::Value*>& out) {
  if (const plist::Dict* dict = value.as_dict()) {
    if (!snapshot::is_folder(*dict)) return;
    out.push_back(&value);
    if (const plist::Value* lists = dict->find("iconLists")) collect_folders(*lists, out);
    return;
  }
  if (const plist::Array* array = value.as_array()) {
    for (const plist::Value& element : *array) collect_folders(element, out);
  }
}

std::string item_identity(const plist::Dict& item) {
  const plist::Value* display = item.find("displayIdentifier");
  // An empty displayIdentifier does not count as an identity and falls through to the bundle
  // identifier.
  if (const std::string* s = display ? display->as_string() : nullptr; s && !s->empty()) return *s;
  const plist::Value* bundle = item.find("bundleIdentifier");
  if (const std::string* s = bundle ? bundle->as_string() : nullptr) return *s;
  return {};
}

std::string item_identity(const plist::Value& item) {
  const plist::Dict* dict = item.as_dict();
  return dict ? item_identity(*dict) : std::string();
}

IdentityCounts identity_counts(const std::vector<const plist::Value*>& items) {
  IdentityCounts counts;
  for (const plist::Value* item : items) ++counts[item_identity(*item)];
  return counts;
}

IdentitySet identity_set(const plist::Array& containers) {
  IdentitySet ids;
  for (const plist::Value* leaf : leaves(containers)) ids.insert(item_identity(*leaf));
  return ids;
}

Result<Json> check_preservation(const plist::Array& current, const plist::Array& target,
                                const IdentitySet& excluded, const IdentitySet& extra) {
  // Requiring the Dock and at least one page also keeps the page count below, size() - 1, from
  // wrapping.
  if (target.size() < 2 ||
      std::any_of(target.begin(), target.end(), [](const plist::Value& c) { return !c.is_array(); })) {
    return fail("CONFLICT", "Target is not a complete Dock + pages layout");
  }
  std::vector<const plist::Value*> kept;
  for (const plist::Value* leaf : leaves(current)) {
    if (!excluded.contains(item_identity(*leaf))) kept.push_back(leaf);
  }
  IdentityCounts v = identity_counts(kept);
  const std::vector<const plist::Value*> target_leaves = leaves(target);
  const IdentityCounts t = identity_counts(target_leaves);
  // Raises the expected count to the target's but never lowers it: 0 in current and 1 in target
  // gives 1, while 2 and 1 stays 2 and fails the comparison.
  for (const std::string& id : extra) {
    const auto in_target = t.find(id);
    const std::int64_t target_count = in_target == t.end() ? 0 : in_target->second;
    std::int64_t& count = v[id];
    count = std::max(count, target_count);
  }
  // The lookup v[id] above leaves a zero entry for an extra identity found in neither layout. The
  // target's map has no such entry, so the maps would compare unequal if it stayed.
  std::erase_if(v, [](const auto& entry) { return entry.second < 1; });
  if (v != t) return fail("CONFLICT", "Target would add, drop or duplicate items");

  std::vector<const plist::Value*> folders;
  for (const plist::Value& container : target) collect_folders(container, folders);
  // "items" counts distinct identities, so two leaves sharing one count once, and "pages" leaves
  // out the Dock.
  return Json{{"folders", folders.size()}, {"items", t.size()}, {"pages", target.size() - 1}};
}

}  // namespace zpk::preserve
