/*
 * Turns a wanted arrangement into a target layout and a report of its changes. One context carries
 * the index of current items, the page matching, the set of placed paths and the log through all
 * steps. Removals are entered first, then the Dock and the pages are built, and only then can
 * leftovers be judged. Malformed or impossible requests fail at once, while unsupported but
 * describable ones are logged as blocked and the build goes on.
 */
#include "arrange/builder.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "arrange/container.h"
#include "arrange/report.h"
#include "arrange/text.h"
#include "snapshot/layout.h"

namespace zpk::arrange {
namespace {

// The result points into the index, so the index must stay alive and unchanged while it is used. A
// missing, non-text or unknown reference gives null.
const PositionIndex::mapped_type* lookup_ref(const Json& entry, const PositionIndex& index) {
  const Json* ref = json_member(entry, "ref");
  if (!ref || !ref->is_string()) return nullptr;
  const auto it = index.find(ref->get_ref<const std::string&>());
  return it == index.end() ? nullptr : &it->second;
}

// Whether some item other than a folder, at `path` or anywhere inside the folder there, was
// neither placed nor removed. Items inside a folder inside a folder have no path in the index,
// so an arrangement can never place them: such a folder must keep its place with its content,
// which the builder cannot do, so it refuses instead of dropping them.
bool drops_something(const plist::Value& item, const std::string& path,
                     const std::set<std::string>& placed) {
  // A folder is not looked up itself, only its content, so an emptied folder drops nothing.
  if (snapshot::classify(item) != snapshot::ItemKind::Folder) return !placed.contains(path);
  const plist::Value* lists = item.as_dict()->find("iconLists");
  const plist::Array* pages = lists ? lists->as_array() : nullptr;
  if (!pages) return false;
  for (std::size_t fp = 0; fp < pages->size(); ++fp) {
    const plist::Array* page = (*pages)[fp].as_array();
    if (!page) continue;
    for (std::size_t fi = 0; fi < page->size(); ++fi) {
      // For a folder in slot 3 of page 0 of the folder at "1.2", its first item becomes
      // "1.2.0.3.0.0". The index has no such path, so the item counts as dropped.
      const std::string inner = path + "." + position_path(fp, fi);
      if (drops_something((*page)[fi], inner, placed)) return true;
    }
  }
  return false;
}

// Step: the apps listed in "removed".
Result<void> remove_apps(BuildContext& context, const Json& arrangement) {
  const Json* removed = json_member(arrangement, "removed");
  if (!removed || removed->is_null()) return {};
  if (!removed->is_array()) return fail("CONFLICT", "Removed list malformed");
  for (const Json& entry : *removed) {
    const std::string ref = json_text(entry, "ref");
    const auto it = context.index.find(ref);
    // This step runs before any container is built, so a path already in the set here comes from
    // an earlier entry of this same list.
    if (it == context.index.end() || context.placed.contains(ref)) {
      return fail("CONFLICT", "Unknown or duplicated item " + quoted_form(ref));
    }
    if (snapshot::classify(it->second.item) != snapshot::ItemKind::App) {
      return fail("UNSUPPORTED", "Only apps can be removed from the Home Screen");
    }
    const std::string name = item_name(it->second.item, ref);
    context.placed.insert(ref);
    // An app inside a Dock folder has container 0 too and is blocked likewise. The removal is
    // still recorded, so the report shows what was asked.
    if (it->second.container == 0) {
      add_blocked(context.log,
                  "Removing apps straight from the Dock is not supported yet (" + name + ")");
    }
    record_change(context.log, change::kRemoveFromHomeScreen, name);
  }
  return {};
}

// Step: every current item must be placed or removed; folders that no entry used are gone.
Result<void> settle_leftovers(BuildContext& context, const plist::Array& current) {
  // Walks the layout and not the index, because items in nested folders are missing from the
  // index.
  for (std::size_t p = 0; p < current.size(); ++p) {
    const plist::Array* container = current[p].as_array();
    if (!container) continue;
    for (std::size_t i = 0; i < container->size(); ++i) {
      const std::string path = position_path(p, i);
      if (drops_something((*container)[i], path, context.placed)) {
        return fail("CONFLICT", "Arrangement would drop items");
      }
    }
  }
  // The map's text order decides the order in the report, so "1.10" comes before "1.2".
  for (const auto& [path, indexed] : context.index) {
    if (context.placed.contains(path)) continue;
    // Only folders are left: every other item was placed or removed.
    const plist::Value* name = indexed.item.as_dict()->find("displayName");
    const std::string* text = name ? name->as_string() : nullptr;
    // A folder without a text name is reported with null, not with its path as item_name would
    // give.
    record_change(context.log, change::kRemoveEmptiedFolder, text ? Json(*text) : Json(nullptr));
  }
  return {};
}

// Added pages are numbered by their wanted position and removed pages by their current one, so
// "page 2" can stand for different pages in the two kinds of change.
void record_page_changes(BuildContext& context, std::size_t n, std::size_t current_count) {
  const PageMap& map = context.page_map;
  for (std::size_t j = 1; j <= n; ++j) {
    if (!map[j]) record_change(context.log, change::kAddPage, "page " + std::to_string(j));
  }
  for (std::size_t c = 1; c < current_count; ++c) {
    // Entry 0 of the map holds the Dock's 0 and cannot match, since c starts at 1.
    if (std::find(map.begin(), map.end(), std::optional<std::size_t>(c)) == map.end()) {
      record_change(context.log, change::kRemovePage, "page " + std::to_string(c));
    }
  }
  std::optional<std::size_t> previous;
  for (std::size_t j = 1; j <= n; ++j) {
    if (!map[j]) continue;
    // Pages continuing 2 then 1 count as reordered; 1, a new page, then 2 do not, because new
    // pages are skipped. One descent is enough, so the change is recorded at most once.
    if (previous && *map[j] < *previous) {
      record_change(context.log, change::kReorderPages, "pages");
      break;
    }
    previous = map[j];
  }
}

// The keys of `keys` that occur somewhere in `other`, in order.
std::vector<std::string> kept_in(const std::vector<std::string>& keys,
                                 const std::vector<std::string>& other) {
  const std::set<std::string> present(other.begin(), other.end());
  std::vector<std::string> out;
  for (const std::string& key : keys) {
    if (present.contains(key)) out.push_back(key);
  }
  return out;
}

// Compares just the items that stayed, so arrivals and departures are not reported as moves. Old
// a, b, c against new c, x, a leaves a, c against c, a, which is a move; against new a, x, c the
// two lists agree. The target must already hold all pages, so that its positions match the page
// map.
Result<void> record_order_changes(BuildContext& context, const plist::Array& current,
                                  const plist::Array& target) {
  for (std::size_t j = 0; j < target.size(); ++j) {
    const std::optional<std::size_t> c = context.page_map[j];
    // The Dock is mapped to 0 even when the current layout is empty, so the bound is needed.
    if (!c || *c >= current.size()) continue;
    const std::vector<std::string> old_keys = ZPK_TRY(page_keys(current[*c]));
    const std::vector<std::string> new_keys = ZPK_TRY(page_keys(target[j]));
    if (kept_in(old_keys, new_keys) == kept_in(new_keys, old_keys)) continue;
    if (j == 0) {
      record_change(context.log, change::kMoveWithinDock, "Dock");
    } else {
      record_change(context.log, change::kMoveWithinPage, "page " + std::to_string(j));
    }
  }
  return {};
}

}  // namespace

// Decides which current page each wanted page continues, by counting the items they share, then
// assigning pairs greedily from the best down. A wanted page left without a partner counts as new.
PageMap match_pages(const Json& pages, const PositionIndex& index) {
  const std::size_t n = pages.is_array() ? pages.size() : 0;
  // (wanted page, current page) -> count, ordered by wanted page, then current page.
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> counts;
  auto count = [&](std::size_t j, const Json& entry) {
    const IndexedItem* item = lookup_ref(entry, index);
    // Items coming from the Dock say nothing about which page is continued, so they are not
    // counted.
    if (item && item->container != 0) ++counts[{j, item->container}];
  };
  for (std::size_t j = 1; j <= n; ++j) {
    const Json& page = pages[j - 1];
    if (!page.is_array()) continue;
    for (const Json& entry : page) {
      // A new folder has no current place of its own, so the items put into it are counted
      // instead. An existing folder counts once, through its own reference.
      if (is_truthy(json_member(entry, "newFolder"))) {
        const Json* folder_pages = json_member(entry, "pages");
        if (!folder_pages || !folder_pages->is_array()) continue;
        for (const Json& folder_page : *folder_pages) {
          if (!folder_page.is_array()) continue;
          for (const Json& inner : folder_page) count(j, inner);
        }
      } else {
        count(j, entry);
      }
    }
  }

  struct Candidate {
    std::size_t j, c, score, distance;
  };
  std::vector<Candidate> candidates;
  for (const auto& [key, value] : counts) {
    const auto [j, c] = key;
    // The extra point favours a page that keeps its number, but only if it shares an item, since
    // pairs without one have no count. The distance is subtracted larger minus smaller because the
    // type is unsigned.
    candidates.push_back({j, c, value + (c == j ? 1 : 0), j > c ? j - c : c - j});
  }
  // With two items from page 2 and one from page 1, wanted page 1 scores 2 for both; distance 0
  // beats 1, so it continues page 1. For a full tie within one wanted page, the stable sort keeps
  // the lower current page first.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) {
                     if (a.score != b.score) return a.score > b.score;
                     if (a.distance != b.distance) return a.distance < b.distance;
                     return a.j < b.j;
                   });

  PageMap map(n + 1);
  map[0] = 0;
  std::set<std::size_t> taken;
  for (const Candidate& candidate : candidates) {
    // Each wanted page takes one current page and each current page is given away once; a pair
    // that comes too late is passed over.
    if (map[candidate.j] || taken.contains(candidate.c)) continue;
    map[candidate.j] = candidate.c;
    taken.insert(candidate.c);
  }
  return map;
}

Result<BuildResult> build(const plist::Array& current, const Json& arrangement,
                          const Json& metrics) {
  const Json* pages = json_member(arrangement, "pages");
  if (!pages || !pages->is_array()) return fail("CONFLICT", "Arrangement must contain pages");
  if (pages->empty()) return fail("UNSUPPORTED", "The Home Screen needs at least one page");
  const std::size_t n = pages->size();

  BuildContext context;
  context.index = index_layout(current);
  context.page_map = match_pages(*pages, context.index);
  const Metrics m = read_metrics(metrics);
  const std::uint64_t page_cells = saturating_product(m.columns, m.rows);
  context.folder_page_items = saturating_product(m.folder_columns, m.folder_rows);
  context.folder_max_pages = m.folder_max_pages;

  // The log and the set of placed paths are still empty here, which the duplicate check in this
  // step relies on.
  ZPK_TRY(remove_apps(context, arrangement));

  plist::Array target;
  target.reserve(n + 1);
  target.emplace_back(ZPK_TRY(build_container(context, json_member(arrangement, "dock"), 0)));
  // Pages stay apart from the Dock until the checks below are done, because the page limit and the
  // ban on empty pages do not apply to the Dock.
  std::vector<plist::Array> built_pages;
  for (std::size_t j = 1; j <= n; ++j) {
    built_pages.push_back(ZPK_TRY(build_container(context, &(*pages)[j - 1], j)));
  }

  // Must follow the last container, because until then an item not yet placed would look dropped.
  ZPK_TRY(settle_leftovers(context, current));

  // An empty page blocks the arrangement through the report but does not fail the build.
  if (std::any_of(built_pages.begin(), built_pages.end(),
                  [](const plist::Array& page) { return page.empty(); })) {
    add_blocked(context.log, "Empty pages are not supported");
  }

  record_page_changes(context, n, current.size());

  const plist::Array& dock = *target[0].as_array();
  if (page_over_capacity(built_pages, context.page_map, current, page_cells) ||
      dock.size() > m.dock_max) {
    return fail("UNSUPPORTED", "A page or the Dock exceeds its capacity");
  }

  // Moving empties the built pages, so the checks that read them come first. Afterwards target
  // element j is wanted page j, as the order comparison expects.
  for (plist::Array& page : built_pages) target.emplace_back(std::move(page));
  ZPK_TRY(record_order_changes(context, current, target));

  return BuildResult{snapshot::Layout{std::move(target)}, assemble_report(context.log)};
}

}  // namespace zpk::arrange
