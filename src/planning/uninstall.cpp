/*
 * Builds the app list of a snapshot and turns a selection of its apps into an uninstall plan,
 * working from stored data alone. Both entry points load the inventory and treat a missing one as
 * a conflict, while an "apps" member that is absent or no array counts as no apps. The list joins
 * inventory records with the identities found in the stored layout and sorts the rows by name. The
 * plan accepts a selection as a whole or fails at the first app that is absent or not of type
 * "User".
 */
#include "planning/uninstall.h"

#include <algorithm>
#include <set>
#include <utility>

#include "arrange/arrangement.h"
#include "snapshot/snapshot_store.h"
#include "unicode/text.h"

namespace zpk::planning {
namespace {

using arrange::json_member;

// The inventory's "apps", or an empty array.
const Json& apps_of(const Json& inventory) {
  // Static because the function returns a reference: a local empty array would be gone before the
  // caller's loop reads it. The other result points into `inventory`, which must outlive its use.
  static const Json kNone = Json::array();
  const Json* apps = json_member(inventory, "apps");
  return apps && apps->is_array() ? *apps : kNone;
}

Result<Json> require_inventory(std::string_view snapshot_dir) {
  // A load error is passed on as it is; an inventory that loads as absent becomes the conflict
  // below.
  std::optional<Json> inventory = ZPK_TRY(snapshot::load_inventory(snapshot_dir));
  if (!inventory) return fail("CONFLICT", "This snapshot has no app inventory");
  return std::move(*inventory);
}

}  // namespace

std::string app_display_name(const Json& record) {
  for (const char* key : {"CFBundleDisplayName", "CFBundleName", "CFBundleIdentifier"}) {
    const Json* v = json_member(record, key);
    // An empty name counts as absent, so a record with an empty display name and a bundle name
    // "Notes" yields "Notes".
    if (v && v->is_string() && !v->get_ref<const std::string&>().empty()) {
      return v->get<std::string>();
    }
  }
  return "App";
}

std::optional<Json> app_row(const Json& record, const preserve::IdentitySet& identities) {
  const Json* id = json_member(record, "CFBundleIdentifier");
  if (!id || !id->is_string()) return std::nullopt;
  // May be null: the row then says not deletable and carries a null type. The "User" test matches
  // the one in plan_uninstall, so the list offers what the plan accepts.
  const Json* type = json_member(record, "ApplicationType");
  const std::string bundle = id->get<std::string>();
  return Json{{"bundleId", bundle},
              {"deletable", type && type->is_string() && *type == "User"},
              {"name", app_display_name(record)},
              {"offloaded", arrange::is_truthy(json_member(record, "IsPlaceholder")) ||
                                arrange::is_truthy(json_member(record, "IsDemotedApp"))},
              {"onHomeScreen", identities.contains(bundle)},
              {"type", type ? *type : Json(nullptr)}};
}

Result<Json> app_list(std::string_view snapshot_dir) {
  const Json inventory = ZPK_TRY(require_inventory(snapshot_dir));
  const snapshot::StoredState state = ZPK_TRY(snapshot::load_state(snapshot_dir));
  preserve::IdentitySet identities;
  for (const plist::Value* leaf : preserve::leaves(state.layout.containers)) {
    identities.insert(preserve::item_identity(*leaf));
  }
  std::vector<std::pair<std::string, Json>> rows;
  for (const Json& record : apps_of(inventory)) {
    if (std::optional<Json> row = app_row(record, identities)) {
      // The key is taken before the row is moved from; computing it once per row also spares the
      // sort repeated lower-casing.
      std::string key = unicode::to_lower((*row)["name"].get_ref<const std::string&>());
      rows.emplace_back(std::move(key), std::move(*row));
    }
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Json out = Json::array();
  for (auto& [key, row] : rows) out.push_back(std::move(row));
  return out;
}

Result<Plan> plan_uninstall(std::string_view snapshot_dir, const std::vector<std::string>& selection) {
  if (selection.empty() || selection.size() > kMaxUninstall) {
    return fail("UNSUPPORTED", "Choose between 1 and " + std::to_string(kMaxUninstall) + " apps");
  }
  // A set drops repeats, so a smaller size means that some identifier was given twice.
  if (std::set<std::string>(selection.begin(), selection.end()).size() != selection.size()) {
    return fail("CONFLICT", "App list malformed");
  }
  const snapshot::RawSnapshot raw = ZPK_TRY(snapshot::load_raw(snapshot_dir));
  const Json inventory = ZPK_TRY(require_inventory(snapshot_dir));
  const Json& apps = apps_of(inventory);

  std::vector<Json> selected;
  for (const std::string& id : selection) {
    const Json* record = nullptr;
    // Searches from the back, so the last record wins when the inventory repeats a bundle
    // identifier.
    for (auto it = apps.rbegin(); it != apps.rend(); ++it) {
      const Json* bundle = json_member(*it, "CFBundleIdentifier");
      if (bundle && bundle->is_string() && bundle->get_ref<const std::string&>() == id) {
        record = &*it;
        break;
      }
    }
    if (!record) return fail("CONFLICT", "An app in the selection is not installed");
    const Json* type = json_member(*record, "ApplicationType");
    // One system app rejects the whole selection; no shortened plan is returned.
    if (!type || !type->is_string() || *type != "User") {
      return fail("UNSUPPORTED",
                  app_display_name(*record) + " is a system app and can't be deleted here");
    }
    selected.push_back(Json{{"bundleId", id}, {"name", app_display_name(*record)}});
  }
  std::string device = ZPK_TRY(meta_device_ref(raw.meta));
  return Plan{std::move(device), std::string(snapshot_dir), "", "",
              UninstallDetail{std::move(selected)}};
}

}  // namespace zpk::planning
