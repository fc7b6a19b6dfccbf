/*
 * Works out which installed apps a write has to list because the target does not show them. Layout
 * identifiers come from app leaves and installed ones from the inventory, and app_library_ids
 * takes two differences: current minus target gives the apps that leave, installed minus target
 * gives the list. The sets are ordered, so the list is sorted and free of duplicates.
 */
#include "preserve/app_library.h"

#include "snapshot/layout.h"

namespace zpk::preserve {

IdentitySet layout_app_ids(const plist::Array& containers) {
  IdentitySet ids;
  for (const plist::Value* leaf : leaves(containers)) {
    const plist::Dict& dict = *leaf->as_dict();
    if (snapshot::classify_dict(dict) != snapshot::ItemKind::App) continue;
    // Both keys go in, so an installed app counts as shown when either one equals its
    // CFBundleIdentifier.
    for (const char* key : {"bundleIdentifier", "displayIdentifier"}) {
      const plist::Value* v = dict.find(key);
      const std::string* s = v ? v->as_string() : nullptr;
      if (s && !s->empty()) ids.insert(*s);
    }
  }
  return ids;
}

const Json& inventory_apps(const Json& inventory) {
  // Static because the function returns a reference, which must stay valid after the call.
  static const Json kNoApps = Json::array();
  const Json* apps = json_member(inventory, "apps");
  return apps && apps->is_array() ? *apps : kNoApps;
}

IdentitySet installed_app_ids(const Json& apps) {
  IdentitySet ids;
  if (!apps.is_array()) return ids;
  for (const Json& record : apps) {
    if (!record.is_object()) continue;
    const auto type = record.find("ApplicationType");
    const bool counted = type == record.end() || type->is_null() ||
                         (type->is_string() && (*type == "User" || *type == "System"));
    if (!counted) continue;
    const auto id = record.find("CFBundleIdentifier");
    if (id == record.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) {
      continue;
    }
    ids.insert(id->get<std::string>());
  }
  return ids;
}

Result<std::optional<std::vector<std::string>>> app_library_ids(const plist::Array& current,
                                                                const plist::Array& target,
                                                                const Json* inventory) {
  const IdentitySet shown = layout_app_ids(target);
  std::vector<std::string> leaving;
  for (const std::string& id : layout_app_ids(current)) {
    if (!shown.contains(id)) leaving.push_back(id);
  }
  if (leaving.empty() && !inventory) return std::nullopt;
  const IdentitySet installed =
      inventory ? installed_app_ids(inventory_apps(*inventory)) : IdentitySet();
  if (installed.empty()) return fail("CONFLICT", "Could not read the installed apps");
  for (const std::string& id : leaving) {
    if (!installed.contains(id)) {
      return fail("CONFLICT", "An app leaving the Home Screen is not installed");
    }
  }
  std::vector<std::string> list;
  // With current {A, B}, target {A} and installed {A, B, C}, B is leaving and the list is B, C.
  for (const std::string& id : installed) {
    if (!shown.contains(id)) list.push_back(id);
  }
  if (list.empty()) return std::nullopt;
  return list;
}

}  // namespace zpk::preserve
