/*
 * Works out how a saved layout can be put back on a phone whose items have changed since, and
 * describes the outcome for a preview. plan_restore loads both snapshots, checks that they belong
 * to one device, collects the installed bundle identifiers and calls preview_restore. That
 * function gets its decisions from restore_choices, builds the target from them and checks it
 * before it fills in labels, hashes and views. Items are matched by identity string and counted,
 * because one identity can occur more than once in a layout.
 */
#include "planning/restore_plan.h"

#include <algorithm>
#include <map>
#include <utility>

#include "arrange/arrangement.h"
#include "plist/to_json.h"
#include "preserve/app_library.h"
#include "preserve/positions.h"
#include "snapshot/hashes.h"
#include "snapshot/snapshot_store.h"
#include "snapshot/summary.h"

namespace zpk::planning {
namespace {

using preserve::IdentitySet;
using preserve::item_identity;
using snapshot::ItemKind;

// Gives the first match in walk order, or null. The pointer leads into the layout, so it is valid
// only while that layout lives unchanged.
const plist::Value* first_leaf(const snapshot::Layout& layout, const std::string& id) {
  for (const plist::Value* leaf : preserve::leaves(layout.containers)) {
    if (item_identity(*leaf) == id) return leaf;
  }
  return nullptr;
}

// Null means either that the key is absent or that its value is not a string; callers treat both
// alike.
const std::string* string_key(const plist::Dict& dict, const char* key) {
  const plist::Value* v = dict.find(key);
  return v ? v->as_string() : nullptr;
}

// One common key is enough, so a stack can match through a single widget it shares with another.
bool shares_key(const IdentitySet& a, const IdentitySet& b) {
  return std::any_of(a.begin(), a.end(), [&](const std::string& key) { return b.contains(key); });
}

// The identities counted more often in `b` than in `a`, in byte order.
std::vector<std::string> surplus(const preserve::IdentityCounts& a,
                                 const preserve::IdentityCounts& b) {
  std::vector<std::string> out;
  for (const auto& [id, count] : b) {
    const auto it = a.find(id);
    // An identity missing from `a` counts as 0. With x once in `a`, and x twice and y three times
    // in `b`, the result is x and y, each listed once whatever the difference.
    if (count > (it == a.end() ? 0 : it->second)) out.push_back(id);
  }
  return out;
}

// The identity and replacement keys of a snapshot leaf that a new item may replace.
struct Replaceable {
  std::string id;
  IdentitySet keys;
};

}  // namespace

preserve::PageGrid read_page_grid(const Json& meta) {
  const Json* stored = json_member(meta, "metrics");
  const Json metrics = stored ? *stored : Json(nullptr);
  return {arrange::metric_value(metrics, "homeScreenIconRows", 6),
          arrange::metric_value(metrics, "homeScreenIconColumns", 4),
          arrange::metric_value(metrics, "homeScreenIconMaxPages", 15)};
}

// The order of the arguments matters: the result is what `b` holds beyond `a`, so swapping them
// turns additions into removals.
std::vector<std::string> surplus_identities(const snapshot::Layout& a, const snapshot::Layout& b) {
  return surplus(preserve::identity_counts(preserve::leaves(a.containers)),
                 preserve::identity_counts(preserve::leaves(b.containers)));
}

// Describes an item by what it shows or opens instead of by its identity, so that one removed and
// added again under a new identity can still be recognised. Items that are neither web clips nor
// widgets get no keys and therefore never match.
IdentitySet replacement_keys(const plist::Value& item) {
  IdentitySet keys;
  const plist::Dict* dict = item.as_dict();
  if (!dict) return keys;
  const ItemKind kind = snapshot::classify_dict(*dict);
  if (kind == ItemKind::WebClip) {
    const std::string* url = string_key(*dict, "webClipURL");
    if (url && !url->empty()) keys.insert("url:" + *url);
  } else if (kind == ItemKind::Widget) {
    const std::string* size = string_key(*dict, "gridSize");
    // The size is part of the key, so the same widget in another size is no replacement. A missing
    // size leaves that part empty, as in "widget::app:name".
    const std::string grid_size = size ? *size : std::string();
    auto add = [&](const plist::Value& v) {
      const plist::Dict* d = v.as_dict();
      if (!d) return;
      const std::string* app = string_key(*d, "containerBundleIdentifier");
      const std::string* widget = string_key(*d, "widgetIdentifier");
      if (app && !app->empty() && widget && !widget->empty()) {
        keys.insert("widget:" + grid_size + ":" + *app + ":" + *widget);
      }
    };
    add(item);
    const plist::Value* elements = dict->find("elements");
    if (const plist::Array* list = elements ? elements->as_array() : nullptr) {
      // Each widget in a stack adds a key of its own, built with the grid size of the stack, not
      // of the element.
      for (const plist::Value& element : *list) add(element);
    }
  }
  return keys;
}

bool is_installed_app(const plist::Value& item, const IdentitySet& installed) {
  if (snapshot::classify(item) != ItemKind::App) return false;
  // The dereference relies on classify answering App only for dictionaries.
  const plist::Dict& dict = *item.as_dict();
  const std::string* bundle = string_key(dict, "bundleIdentifier");
  return installed.contains(bundle ? *bundle : item_identity(dict));
}

NewItemPlacement place_new_items(const snapshot::Layout& layout, const preserve::PageGrid& grid,
                                 const IdentitySet& installed,
                                 const std::vector<const plist::Value*>& items) {
  // Placement works on a copy, so the caller can try again from the same layout. Each placed item
  // uses up room for those after it, which makes the order of `items` decide which ones fit.
  snapshot::Layout work = layout;
  NewItemPlacement out;
  for (const plist::Value* item : items) {
    if (preserve::place_at_end(work, *item, grid)) {
      out.placed.push_back(item_identity(*item));
    } else if (is_installed_app(*item, installed)) {
      out.library.insert(item_identity(*item));
    } else {
      ++out.missing;
    }
  }
  return out;
}

// Sorts the differences between the two layouts into decisions. Items gone from the phone are
// returned, replaced by a matching new item, or left out. New items take the place of a gone one,
// go to the end of the pages or move to the App Library; if one fits nowhere, the restore is
// refused.
Result<preserve::RestoreChoices> restore_choices(const snapshot::Layout& snapshot,
                                                 const snapshot::Layout& current,
                                                 const IdentitySet& installed,
                                                 const preserve::PageGrid& grid) {
  preserve::RestoreChoices choices;
  const std::vector<const plist::Value*> snapshot_leaves = preserve::leaves(snapshot.containers);
  const std::vector<const plist::Value*> current_leaves = preserve::leaves(current.containers);
  const preserve::IdentityCounts snapshot_counts = preserve::identity_counts(snapshot_leaves);
  const preserve::IdentityCounts current_counts = preserve::identity_counts(current_leaves);

  // Gone items. An identity that the phone still holds, only fewer times than the snapshot,
  // is neither put back (that would place it twice) nor left out: it is dropped from the
  // choices, and the restore target refuses it as an item that differs.
  IdentitySet candidates;
  for (const std::string& g : surplus(current_counts, snapshot_counts)) {
    if (current_counts.contains(g)) continue;
    // The app is still on the phone and only its icon is missing from the current layout, so the
    // icon can go back.
    if (installed.contains(g)) {
      choices.return_to_home_screen.insert(g);
      continue;
    }
    const plist::Value* leaf = first_leaf(snapshot, g);
    const plist::Dict* dict = leaf ? leaf->as_dict() : nullptr;
    // Such a web clip is returned and never becomes a candidate, so no new item can replace it and
    // it is not left out. The test is for presence: an empty webClipURL still counts as having
    // one.
    if (dict && snapshot::classify_dict(*dict) == ItemKind::WebClip &&
        !dict->contains("webClipURL") && !dict->contains("webClipIdentifier")) {
      choices.return_to_home_screen.insert(g);
      continue;
    }
    // An empty identity can't single out one item, so it is kept out of the set that later drives
    // removal.
    if (!g.empty()) candidates.insert(g);
  }

  const std::vector<std::string> added = surplus(snapshot_counts, current_counts);
  const IdentitySet fresh(added.begin(), added.end());
  for (const std::string& id : fresh) {
    // A surplus identity that the snapshot also holds has risen in number, say from 1 to 2, and
    // nothing shows which copy is new. Past this loop, every fresh identity is non-empty and
    // unknown to the snapshot.
    if (id.empty() || snapshot_counts.contains(id)) {
      return fail("CONFLICT",
                  "This snapshot can't be restored: an item on your iPhone now appears twice or "
                  "has no identifier, so Cobbleton can't safely tell it apart.");
    }
  }

  std::vector<const plist::Value*> new_leaves;
  IdentitySet seen;
  for (const plist::Value* leaf : current_leaves) {
    const std::string id = item_identity(*leaf);
    // Only the first leaf of each fresh identity is taken. The list follows the phone's walk
    // order, not the sorted order of `fresh`, and that order decides matching and placement below.
    if (fresh.contains(id) && seen.insert(id).second) new_leaves.push_back(leaf);
  }

  // The snapshot leaves that are gone and have replacement keys, in walk order.
  std::vector<Replaceable> replaceable;
  if (!new_leaves.empty()) {
    for (const plist::Value* l : snapshot_leaves) {
      std::string id = item_identity(*l);
      if (!candidates.contains(id)) continue;
      IdentitySet keys = replacement_keys(*l);
      if (!keys.empty()) replaceable.push_back({std::move(id), std::move(keys)});
    }
  }
  std::vector<const plist::Value*> unmatched;
  for (const plist::Value* n : new_leaves) {
    const IdentitySet keys = replacement_keys(*n);
    const Replaceable* match = nullptr;
    if (!keys.empty()) {
      for (const Replaceable& r : replaceable) {
        // Used entries stay in `replaceable`; being gone from `candidates` is what marks them as
        // taken. If old shortcuts A and B and new ones C and D all open the same address, C
        // replaces A, and D then skips A and replaces B.
        if (candidates.contains(r.id) && shares_key(r.keys, keys)) {
          match = &r;
          break;
        }
      }
    }
    if (match) {
      candidates.erase(match->id);
      choices.replaced[match->id] = item_identity(*n);
    } else {
      unmatched.push_back(n);
    }
  }
  // Whatever no new item has claimed by now is left out of the restore.
  choices.left_out = candidates;

  // Only the left-out items are removed. A replaced item stays in this layout and holds the place
  // its successor will take, so new items can't be put there.
  const snapshot::Layout base = preserve::remove_items(snapshot, choices.left_out);
  NewItemPlacement placement = place_new_items(base, grid, installed, unmatched);
  if (placement.missing > 0) {
    // Try again with the items that cannot go to the App Library first.
    std::vector<const plist::Value*> ordered;
    // Apps have the App Library to fall back on, other items have not. With one free cell and the
    // order app, shortcut, the app takes the cell and the shortcut is missing; in the reverse
    // order the shortcut is placed and the app goes to the library. The phone's own order is tried
    // first and kept if it works.
    std::copy_if(unmatched.begin(), unmatched.end(), std::back_inserter(ordered),
                 [&](const plist::Value* v) { return !is_installed_app(*v, installed); });
    std::copy_if(unmatched.begin(), unmatched.end(), std::back_inserter(ordered),
                 [&](const plist::Value* v) { return is_installed_app(*v, installed); });
    // This result replaces the first one entirely. Anything still missing is not an installed app,
    // since those would have gone to the library.
    placement = place_new_items(base, grid, installed, ordered);
    if (placement.missing > 0) {
      return fail("CONFLICT",
                  "This snapshot can't be restored: all Home Screen pages would be full, with no "
                  "room for " +
                      std::to_string(placement.missing) +
                      " web shortcut(s) or widget(s) added since it was saved. Delete a few items "
                      "on your iPhone, then try again.");
    }
  }
  choices.added_at_end = std::move(placement.placed);
  choices.to_library = std::move(placement.library);
  return choices;
}

std::string item_label(const snapshot::Layout& layout, const std::string& id) {
  const plist::Value* leaf = first_leaf(layout, id);
  if (!leaf) return "An item";
  const plist::Dict& dict = *leaf->as_dict();
  const ItemKind kind = snapshot::classify_dict(dict);
  // Widgets are handled before the name is looked up, so a displayName on a widget is not used.
  if (kind == ItemKind::Widget) return dict.contains("elements") ? "A Smart Stack" : "A widget";
  const std::string* name = string_key(dict, "displayName");
  if (name && !name->empty()) return *name;
  if (kind != ItemKind::App) return "A Home Screen shortcut";
  // An app without a usable name is shown by its identity.
  return id;
}

// Names an item from the saved layout, which the phone may no longer have. The identity serves as
// a label only for an installed app; any other nameless item gets the general text.
std::string snapshot_item_label(const snapshot::Layout& layout, const IdentitySet& installed,
                                const std::string& id) {
  if (const plist::Value* leaf = first_leaf(layout, id)) {
    if (const plist::Value* name = leaf->as_dict()->find("displayName")) {
      // Going through JSON accepts any property list value that converts to text, not just a
      // string.
      const Json text = plist::plist_to_json(*name);
      if (text.is_string() && !text.get_ref<const std::string&>().empty()) {
        return text.get<std::string>();
      }
    }
  }
  if (installed.contains(id)) return id;
  return "A Home Screen shortcut";
}

Json layout_view(const snapshot::Layout& layout) {
  const Json summary = snapshot::summarize(layout.containers);
  auto part = [&](const char* key) {
    const auto it = summary.find(key);
    // A missing part becomes null, so the view has both keys in every case.
    return it == summary.end() ? Json(nullptr) : *it;
  };
  return Json{{"dock", part("dock")}, {"pages", part("pages")}};
}

Result<RestorePreview> preview_restore(const snapshot::Layout& s, const snapshot::Layout& c,
                                       const IdentitySet& installed,
                                       const preserve::PageGrid& grid) {
  // The choices come first because restore_target is driven by them, and a conflict found here
  // ends the preview before any target exists.
  preserve::RestoreChoices choices = ZPK_TRY(restore_choices(s, c, installed, grid));
  snapshot::Layout target = ZPK_TRY(preserve::restore_target(s, c, choices, grid));

  // Apart from what the choices drop, swap or add, the target must be the snapshot's
  // arrangement with the phone's records for widgets and unrecognised items.
  IdentitySet dropped = choices.left_out;
  // Items sent to the App Library are not listed here: they don't belong in the target, and one
  // found there would make the hashes below differ.
  IdentitySet taken(choices.added_at_end.begin(), choices.added_at_end.end());
  // A replacement counts on both sides. If the snapshot holds X, A, Y and B replaces A, the target
  // holds X, B, Y; dropping A from one and B from the other leaves X, Y in both.
  for (const auto& [old_id, new_id] : choices.replaced) {
    dropped.insert(old_id);
    taken.insert(new_id);
  }
  const snapshot::Layout expected =
      preserve::with_current_records(preserve::remove_items(s, dropped), c);
  const snapshot::Layout actual = preserve::remove_items(target, taken);
  if (ZPK_TRY(snapshot::state_hash(actual.containers)) !=
      ZPK_TRY(snapshot::state_hash(expected.containers))) {
    return fail("CONFLICT", "Restore target does not reproduce the baseline arrangement");
  }
  // The comparison above measures the target against the snapshot; this one measures it against
  // the phone's current layout, with the library moves and returned items passed along as known
  // differences.
  ZPK_TRY(preserve::check_preservation(c.containers, target.containers, choices.to_library,
                                       choices.return_to_home_screen));

  RestorePreview preview;
  // Returned and left-out items are looked up in the saved layout because the phone's layout no
  // longer has them. The three loops after these use the current layout, since new items exist
  // only there.
  for (const std::string& id : choices.return_to_home_screen) {
    preview.return_labels.push_back(snapshot_item_label(s, installed, id));
  }
  for (const std::string& id : choices.left_out) {
    preview.left_out_labels.push_back(snapshot_item_label(s, installed, id));
  }
  for (const std::string& id : choices.added_at_end) {
    preview.added_at_end_labels.push_back(item_label(c, id));
  }
  for (const auto& [old_id, new_id] : choices.replaced) {
    // The label names the new item, not the one it replaces.
    preview.replaced_labels.push_back(item_label(c, new_id));
  }
  for (const std::string& id : choices.to_library) {
    preview.to_library_labels.push_back(item_label(c, id));
  }

  // The baseline is the phone's current layout, not the saved one, because that is what the change
  // starts from.
  preview.plan.baseline_hash = ZPK_TRY(snapshot::state_hash(c.containers));
  preview.plan.target_hash = ZPK_TRY(snapshot::state_hash(target.containers));
  preview.positions = ZPK_TRY(preserve::diff_positions(c.containers, target.containers));
  preview.layouts = Json{{"current", layout_view(c)}, {"target", layout_view(target)}};
  // The choices are moved only now, after the label loops have read them. The folder of the
  // restored snapshot is not known here; plan_restore fills it in.
  preview.plan.detail = RestoreDetail{std::string(), std::move(choices), grid};
  return preview;
}

Result<RestorePreview> plan_restore(std::string_view snapshot_dir, std::string_view current_dir) {
  const snapshot::StoredState restored = ZPK_TRY(snapshot::load_state(snapshot_dir));
  const snapshot::StoredState fresh = ZPK_TRY(snapshot::load_state(current_dir));

  std::string device = ZPK_TRY(meta_device_ref(restored.meta));
  const std::string current_device = ZPK_TRY(meta_device_ref(fresh.meta));
  if (device != current_device) return fail("CONFLICT", "Snapshots are from different devices");

  // The inventory comes from the current snapshot, since what matters is which apps are installed
  // now, not when the layout was saved.
  const std::optional<Json> inventory = ZPK_TRY(snapshot::load_inventory(current_dir));
  // Going on with an empty set would make every app look uninstalled, and gone icons would be left
  // out instead of returned.
  if (!inventory) {
    return fail("CONFLICT",
                "Current snapshot has no app inventory; cannot check which apps are installed");
  }
  IdentitySet installed;
  for (const Json& app : preserve::inventory_apps(*inventory)) {
    const Json* id = json_member(app, "CFBundleIdentifier");
    // Entries without a text identifier are skipped and don't fail the plan.
    if (id && id->is_string()) installed.insert(id->get<std::string>());
  }

  // The grid also comes from the current snapshot, so room is measured on the phone as it is now.
  RestorePreview preview = ZPK_TRY(
      preview_restore(restored.layout, fresh.layout, installed, read_page_grid(fresh.meta)));
  preview.plan.device_reference = std::move(device);
  // The plan's own folder is the current snapshot; the one being restored goes into the detail.
  // The std::get below would throw for another plan kind, but preview_restore has just stored a
  // RestoreDetail.
  preview.plan.snapshot_dir = std::string(current_dir);
  std::get<RestoreDetail>(preview.plan.detail).restore_snapshot_dir = std::string(snapshot_dir);
  return preview;
}

}  // namespace zpk::planning
