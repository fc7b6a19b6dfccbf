/*
 * Turns a layout's containers into the summary JSON in two passes. The first walks the plist
 * values: summarize hands each container to summarize_list, which calls summarize_item per
 * element, and a folder sends its pages back through summarize_list. The second, tally_items,
 * reads only the JSON made by the first, so the counts depend on the field names written there.
 * Container 0 becomes the dock and the rest become pages.
 */
#include "snapshot/summary.h"

#include <algorithm>

#include "plist/to_json.h"
#include "snapshot/layout.h"

namespace zpk::snapshot {

using plist::Kind;
using plist::Value;

namespace {

const char* value_type(const Value& v) {
  switch (v.kind()) {
    case Kind::Array:
      return "list";
    case Kind::Bool:
      return "bool";
    case Kind::Data:
      return "bytes";
    case Kind::Date:
      return "datetime";
    case Kind::Real:
      return "float";
    case Kind::Integer:
      return "int";
    case Kind::String:
      return "str";
    // Dict never arrives here, since summarize_item asks only about values that are not
    // dictionaries.
    case Kind::Uid:
    case Kind::Dict:
      break;
  }
  return "unknown";
}

std::string path_id(const std::vector<std::int64_t>& path) {
  std::string id;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) id += '.';
    id += std::to_string(path[i]);
  }
  return id;
}

Json summarize_list(const Value& list, std::vector<std::int64_t> path) {
  Json out = Json::array();
  const plist::Array* items = list.as_array();
  if (!items) return out;
  path.push_back(0);
  for (std::size_t j = 0; j < items->size(); ++j) {
    path.back() = static_cast<std::int64_t>(j);
    out.push_back(summarize_item((*items)[j], path));
  }
  return out;
}

}  // namespace

Json summarize_item(const Value& item, const std::vector<std::int64_t>& path) {
  const plist::Dict* d = item.as_dict();
  const ItemKind kind = d ? classify_dict(*d) : ItemKind::Unknown;
  Json out = Json::object();
  out["id"] = path_id(path);
  out["path"] = path;
  out["kind"] = kind_text(kind);
  if (!d) {
    out["valueType"] = value_type(item);
    return out;
  }
  std::vector<std::string> keys;
  keys.reserve(d->size());
  for (const auto& [k, v] : *d) keys.push_back(k);
  // Sorted so that the output does not depend on the dictionary's own order.
  std::sort(keys.begin(), keys.end());
  out["keys"] = keys;
  const Value* id = ident(*d);
  out["bundleId"] = id ? plist::plist_to_json(*id) : Json(nullptr);
  const Value* name = d->find("displayName");
  out["name"] = name ? plist::plist_to_json(*name) : Json(nullptr);
  // Written only when it differs from one cell by one, so an absent span means 1 x 1.
  if (const Span s = cell_span(item); s != Span{1, 1}) out["span"] = {s.columns, s.rows};
  if (kind == ItemKind::Folder) {
    Json pages = Json::array();
    const Value* lists = d->find("iconLists");
    if (const plist::Array* folder_pages = lists ? lists->as_array() : nullptr) {
      std::vector<std::int64_t> page_path = path;
      page_path.push_back(0);
      for (std::size_t p = 0; p < folder_pages->size(); ++p) {
        // A page that is not an array is left out, yet p still counts it: when only pages 0 and 2
        // are arrays, the second entry of folderPages has ids with 2 in the page place. Ids follow
        // the source, not the position in folderPages.
        if (!(*folder_pages)[p].is_array()) continue;
        page_path.back() = static_cast<std::int64_t>(p);
        pages.push_back(summarize_list((*folder_pages)[p], page_path));
      }
    }
    out["folderPages"] = std::move(pages);
  } else if (kind == ItemKind::Widget) {
    if (const Value* app = widget_app(*d)) out["containerBundleId"] = plist::plist_to_json(*app);
    if (d->contains("elements")) out["stack"] = true;
  }
  return out;
}

void tally_items(const Json& items, Tallies& tallies) {
  if (!items.is_array()) return;
  for (const Json& item : items) {
    const auto kind = item.find("kind");
    const std::string k =
        kind != item.end() && kind->is_string() ? kind->get<std::string>() : "unknown";
    ++tallies.kinds[k];
    if (k == "app") {
      const auto id = item.find("bundleId");
      if (id != item.end() && id->is_string() && !id->get_ref<const std::string&>().empty()) {
        ++tallies.placements[id->get<std::string>()];
      }
    }
    if (const auto keys = item.find("keys"); keys != item.end() && keys->is_array()) {
      for (const Json& key : *keys) {
        if (key.is_string()) tallies.keys.insert(key.get<std::string>());
      }
    }
    // The folder itself is counted above; its items add to the same tallies, so an app in the dock
    // and again in a folder reaches two placements.
    if (const auto pages = item.find("folderPages"); pages != item.end() && pages->is_array()) {
      for (const Json& page : *pages) {
        if (page.is_array()) tally_items(page, tallies);
      }
    }
  }
}

Json summarize(const plist::Array& containers) {
  std::vector<Json> lists;
  lists.reserve(containers.size());
  for (std::size_t i = 0; i < containers.size(); ++i) {
    lists.push_back(summarize_list(containers[i], {static_cast<std::int64_t>(i)}));
  }
  Tallies tallies;
  // Start these kinds at zero so that counts lists them even when the layout has none.
  for (const ItemKind k :
       {ItemKind::App, ItemKind::Folder, ItemKind::WebClip, ItemKind::Widget, ItemKind::Unknown}) {
    tallies.kinds[std::string(kind_text(k))] = 0;
  }
  for (const Json& list : lists) tally_items(list, tallies);

  Json out = Json::object();
  out["dock"] = lists.empty() ? Json::array() : lists.front();
  Json pages = Json::array();
  // Moves the lists out, so it must come after tally_items has read them.
  for (std::size_t i = 1; i < lists.size(); ++i) pages.push_back(std::move(lists[i]));
  out["pages"] = std::move(pages);
  Json counts = Json::object();
  for (const auto& [k, n] : tallies.kinds) counts[k] = n;
  out["counts"] = std::move(counts);
  // Without the test for empty, no containers would give -1.
  out["pageCount"] = containers.empty() ? 0 : static_cast<std::int64_t>(containers.size()) - 1;
  Json duplicates = Json::array();
  for (const auto& [id, n] : tallies.placements) {
    if (n > 1) duplicates.push_back(id);
  }
  out["duplicatePlacements"] = std::move(duplicates);
  out["allKeys"] = tallies.keys;
  return out;
}

}  // namespace zpk::snapshot
