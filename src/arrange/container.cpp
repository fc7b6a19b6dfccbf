/*
 * Turns one container's wanted entries into property-list items and logs what each difference from
 * the phone's layout means. build_container walks the entries in order, sending folder entries to
 * build_folder and the rest to place_item, which build_folder also calls for the entries on its
 * pages. Both look paths up in context.index and mark them in context.placed, so a path can be
 * used once per build. An error ends the work, while a blocked note lets it go on. A failed call
 * may leave marks and log entries behind, so a context serves one build.
 */
#include "arrange/container.h"

#include <utility>
#include <vector>

#include "arrange/text.h"
#include "snapshot/hashes.h"
#include "snapshot/layout.h"
#include "unicode/text.h"

namespace zpk::arrange {
namespace {

constexpr std::size_t kMaxFolderName = 40;

// A wanted page with no matched page, or one beyond the map, continues nothing, so what is placed
// there counts as moved.
bool continues(const BuildContext& context, std::size_t q, std::size_t c) {
  return q < context.page_map.size() && context.page_map[q] == c;
}

// The entry's "ref" when it is a string, else the empty text.
std::string ref_of(const Json& entry) {
  const Json* ref = json_member(entry, "ref");
  return ref && ref->is_string() ? ref->get<std::string>() : std::string();
}

// The keys of each page, without the keys that occur nowhere on the other side, and without
// the pages left empty.
std::vector<std::vector<std::string>> shared_order(
    const std::vector<std::vector<std::string>>& pages,
    const std::vector<std::vector<std::string>>& other) {
  // Comparing the two filtered sides ignores additions and removals: [a, b, c] against [a, c, d]
  // leaves [a, c] both ways. Page breaks still count, so [a], [c] differs from [a, c].
  std::set<std::string> present;
  for (const auto& page : other) present.insert(page.begin(), page.end());
  std::vector<std::vector<std::string>> out;
  for (const auto& page : pages) {
    std::vector<std::string> kept;
    for (const std::string& key : page) {
      if (present.contains(key)) kept.push_back(key);
    }
    if (!kept.empty()) out.push_back(std::move(kept));
  }
  return out;
}

Result<std::vector<std::vector<std::string>>> keys_of_pages(const plist::Array& pages) {
  std::vector<std::vector<std::string>> out;
  for (const plist::Value& page : pages) out.push_back(ZPK_TRY(page_keys(page)));
  return out;
}

// Builds the folder of entry `e` in container o; none when it ends up without items.
Result<std::optional<plist::Value>> build_folder(BuildContext& context, const Json& e,
                                                 std::size_t o) {
  const Json* name_value = json_member(e, "name");
  std::string name;
  if (name_value && name_value->is_string()) {
    name = std::string(unicode::trim_white_space(name_value->get_ref<const std::string&>()));
  }
  // The limit counts code points after trimming, not bytes, so forty two-byte letters pass and a
  // name of blanks fails.
  const std::size_t length = unicode::scalar_count(name);
  if (length < 1 || length > kMaxFolderName) {
    return fail("UNSUPPORTED", "Folder names must be 1-40 characters");
  }

  const Json* pages = json_member(e, "pages");
  if (!pages || !pages->is_array()) return fail("CONFLICT", "Folder pages malformed");
  for (const Json& page : *pages) {
    if (!page.is_array()) return fail("CONFLICT", "Folder pages malformed");
  }

  const bool is_new = is_truthy(json_member(e, "newFolder"));
  std::string folder_id;
  plist::Dict folder;
  plist::Array old_pages;
  bool renamed = false;
  if (is_new) {
    folder_id = "new:" + name;
  } else {
    const std::string ref = ref_of(e);
    const auto it = context.index.find(ref);
    if (it == context.index.end() || !is_folder_item(it->second.item) ||
        context.placed.contains(ref)) {
      return fail("CONFLICT", "Unknown or duplicated folder " + quoted_form(ref));
    }
    folder = *it->second.item.as_dict();
    context.placed.insert(ref);
    const std::size_t cs = it->second.container;
    folder_id = ref;

    // Container 0 is the Dock, so this holds when exactly one side is the Dock. A folder that
    // stays in the Dock reaches neither branch.
    if ((cs == 0) != (o == 0)) {
      add_blocked(context.log,
                  "Moving folders into or out of the Dock is not supported yet (" + name + ")");
    } else if (o != 0 && !continues(context, o, cs)) {
      record_change(context.log, change::kMoveFolderAcrossPages, name);
    }

    const plist::Value* old_name = folder.find("displayName");
    const std::string* old_text = old_name ? old_name->as_string() : nullptr;
    // The old text is compared untrimmed with the trimmed name, so a folder stored with a trailing
    // blank counts as renamed.
    if (!old_text || *old_text != name) {
      record_change(context.log, change::kRenameFolder,
                    (old_text ? *old_text : std::string("None")) + " → " + name);
      renamed = true;
    }
    folder.set("displayName", plist::Value(name));

    const plist::Value* lists = folder.find("iconLists");
    if (const plist::Array* old = lists ? lists->as_array() : nullptr) old_pages = *old;
  }

  const std::optional<std::string> target_folder = folder_id;
  plist::Array built_pages;
  for (const Json& page : *pages) {
    plist::Array items;
    for (const Json& entry : page) {
      items.push_back(ZPK_TRY(place_item(context, entry, o, target_folder)));
    }
    // Empty pages are dropped before the capacity check: [[], [a]] becomes one page.
    if (!items.empty()) built_pages.emplace_back(std::move(items));
  }

  if (!folder_fits(built_pages, context.folder_page_items, context.folder_max_pages)) {
    return fail("UNSUPPORTED", "Folder " + quoted_form(name) + " exceeds its capacity");
  }

  // A new folder keeps true here, so one made in the Dock gets the blocked note below.
  bool changed = true;
  if (is_new) {
    record_change(context.log, change::kCreateFolder, name);
  } else {
    const std::string before = ZPK_TRY(snapshot::dict_hash(plist::Value(old_pages)));
    const std::string after = ZPK_TRY(snapshot::dict_hash(plist::Value(built_pages)));
    // A dropped empty page or an added item counts as a change here; the order check below looks
    // only at items present on both sides.
    changed = before != after;
    const auto old_keys = ZPK_TRY(keys_of_pages(old_pages));
    const auto new_keys = ZPK_TRY(keys_of_pages(built_pages));
    if (shared_order(old_keys, new_keys) != shared_order(new_keys, old_keys)) {
      record_change(context.log, change::kMoveWithinFolder, name);
    }
  }

  if (o == 0 && (changed || renamed)) {
    add_blocked(context.log,
                "Making or editing folders in the Dock is not supported yet (" + name + ")");
  }
  // Either side counts, so shrinking from two pages to one is recorded, while a mere rename is
  // not.
  if (changed && (built_pages.size() > 1 || old_pages.size() > 1)) {
    record_change(context.log, change::kMultiPageFolder, name);
  }

  if (built_pages.empty()) {
    if (!is_new) record_change(context.log, change::kRemoveEmptiedFolder, name);
    return std::optional<plist::Value>();
  }
  // A new dictionary gets its keys in this fixed order, because key order is part of the
  // repeatable target. An existing folder is an edited copy and keeps its other keys.
  if (is_new) {
    folder.set("displayName", plist::Value(name));
    folder.set("iconLists", plist::Value(std::move(built_pages)));
    folder.set("listType", plist::Value("folder"));
  } else {
    folder.set("iconLists", plist::Value(std::move(built_pages)));
  }
  return std::optional<plist::Value>(plist::Value(std::move(folder)));
}

}  // namespace

Result<plist::Array> build_container(BuildContext& context, const Json* value, std::size_t o) {
  plist::Array items;
  if (!value || value->is_null()) return items;
  if (!value->is_array()) return fail("CONFLICT", "Arrangement malformed");
  for (const Json& entry : *value) {
    if (entry.is_object() && (is_truthy(json_member(entry, "newFolder")) || entry.contains("pages"))) {
      std::optional<plist::Value> folder = ZPK_TRY(build_folder(context, entry, o));
      if (folder) items.push_back(std::move(*folder));
    } else {
      items.push_back(ZPK_TRY(place_item(context, entry, o, std::nullopt)));
    }
  }
  return items;
}

Result<plist::Value> place_item(BuildContext& context, const Json& entry, std::size_t q,
                                const std::optional<std::string>& folder) {
  if (!entry.is_object() || !entry.contains("ref") || entry.contains("pages") ||
      is_truthy(json_member(entry, "newFolder"))) {
    return fail("CONFLICT", "Folders cannot be nested");
  }
  const std::string ref = ref_of(entry);
  const auto it = context.index.find(ref);
  if (it == context.index.end() || is_folder_item(it->second.item)) {
    return fail("CONFLICT", "Unknown item " + quoted_form(ref));
  }
  // The insert both tests and marks the path, so an item listed twice, or removed and also placed,
  // fails.
  if (!context.placed.insert(ref).second) {
    return fail("CONFLICT", "Item " + quoted_form(ref) + " placed twice");
  }

  plist::Value copy = it->second.item;
  const std::size_t oldc = it->second.container;
  const std::optional<std::string>& parent = it->second.parent;
  const std::string name = item_name(copy, ref);
  const plist::Dict* dict = copy.as_dict();
  const snapshot::ItemKind kind =
      dict ? snapshot::classify_dict(*dict) : snapshot::ItemKind::Unknown;
  const bool on_its_page = continues(context, q, oldc);

  if (dict && kind == snapshot::ItemKind::Widget) {
    if (folder || q == 0) return fail("UNSUPPORTED", "Widgets can't go into folders or the Dock");
    if (!on_its_page) add_blocked(context.log, "Moving widgets to another page isn't supported yet");
  }

  // An item stays if it is loose on the page that continues its old one, or if it remains in its
  // folder, even when that folder changes page.
  const bool stays = (!parent && !folder && on_its_page) || (parent && folder && *parent == *folder);
  if (kind == snapshot::ItemKind::Unknown && !stays) {
    add_blocked(context.log, "Moving Home Screen items Cobbleton doesn't recognise isn't supported");
  }

  // An item going from one folder to another records both changes; a loose item entering a folder
  // records only the first.
  if (folder && parent != folder) record_change(context.log, change::kMoveIntoFolder, name);
  if (parent && folder != parent) record_change(context.log, change::kMoveOutOfFolder, name);
  // Items that travel with their folder log no page change of their own, since build_folder logs
  // the folder's move once.
  if (parent && folder && *parent == *folder) return copy;

  if (!on_its_page) {
    // With page_map[1] = 2, an item of container 2 placed on page 1 logs nothing here, but one
    // from container 3 logs moveAcrossPages. An item that leaves a folder for another page logs
    // this as well as moveOutOfFolder.
    if (oldc == 0) {
      record_change(context.log, change::kMoveOutOfDock, name);
    } else if (q == 0) {
      record_change(context.log, change::kMoveIntoDock, name);
    } else {
      record_change(context.log, change::kMoveAcrossPages, name);
    }
  }
  return copy;
}

}  // namespace zpk::arrange
