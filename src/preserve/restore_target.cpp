/*
 * Builds the layout a restore writes and refuses when its items would not match the phone's.
 * restore_target validates the choices, removes the left-out items, and proves by identity counts
 * that the planned target equals the adjusted phone state. Only after that does it copy current
 * records into the leaves and append the added items through place_at_end. It works on its own
 * copy, so a failure at any step leaves both input layouts unchanged.
 */
#include "preserve/restore_target.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

namespace zpk::preserve {
namespace {

using snapshot::ItemKind;

// A plain lookup, because operator[] would insert a zero entry and make otherwise equal count maps
// differ.
std::int64_t count_of(const IdentityCounts& counts, const std::string& id) {
  const auto it = counts.find(id);
  return it == counts.end() ? 0 : it->second;
}

// Identity -> current leaf; when several leaves share an identity the last one wins. The empty
// identity names no item (every leaf without an identifier has it), so it has no entry: such a
// leaf keeps the record it has.
std::map<std::string, const plist::Value*> record_index(const snapshot::Layout& current) {
  // The values point into `current`, which must outlive the index.
  std::map<std::string, const plist::Value*> index;
  for (const plist::Value* leaf : leaves(current.containers)) {
    std::string id = item_identity(*leaf);
    if (!id.empty()) index[std::move(id)] = leaf;
  }
  return index;
}

// Leaves of these kinds take the phone's whole record. Callers test both the old and the current
// record, so an item whose kind changed between the layouts is covered too.
bool widget_or_unknown(const plist::Value& item) {
  const ItemKind kind = snapshot::classify(item);
  return kind == ItemKind::Widget || kind == ItemKind::Unknown;
}

// Declared ahead because filter_page and filter_item call each other, once for each level of
// folder nesting.
std::optional<plist::Value> filter_item(const plist::Value& item, const IdentitySet& identities);

// The items of a page that survive; none when the page held items and none is left.
std::optional<plist::Array> filter_page(const plist::Array& page, const IdentitySet& identities) {
  plist::Array kept;
  for (const plist::Value& item : page) {
    if (std::optional<plist::Value> k = filter_item(item, identities)) kept.push_back(std::move(*k));
  }
  if (!page.empty() && kept.empty()) return std::nullopt;
  return kept;
}

std::optional<plist::Value> filter_item(const plist::Value& item, const IdentitySet& identities) {
  const plist::Dict* dict = item.as_dict();
  if (!dict) return item;
  if (!snapshot::is_folder(*dict)) {
    if (identities.contains(item_identity(*dict))) return std::nullopt;
    return item;
  }
  const plist::Value* lists = dict->find("iconLists");
  const plist::Array* pages = lists ? lists->as_array() : nullptr;
  if (!pages) return item;
  // One flag describes the folder before filtering and the other after it. Together they tell a
  // folder emptied by the removal, which is dropped, from one that was already empty, which stays.
  bool had_items = false;
  bool has_items = false;
  plist::Array kept_pages;
  for (const plist::Value& page : *pages) {
    const plist::Array* items = page.as_array();
    if (!items) {
      kept_pages.push_back(page);
      continue;
    }
    had_items = had_items || !items->empty();
    // An emptied folder page is skipped, so pages [A] and [B] without A become the single page
    // [B].
    if (std::optional<plist::Array> kept = filter_page(*items, identities)) {
      has_items = has_items || !kept->empty();
      kept_pages.emplace_back(std::move(*kept));
    }
  }
  if (!has_items && had_items) return std::nullopt;
  // Copying the whole dictionary keeps the folder's name and other keys; only its pages are
  // replaced.
  plist::Dict folder = *dict;
  folder.set("iconLists", plist::Value(std::move(kept_pages)));
  return plist::Value(std::move(folder));
}

// Cells taken on a sparse grid: only the cells of placed items are stored, so a grid of any
// size costs memory in proportion to the items.
struct Occupancy {
  std::set<std::pair<std::uint64_t, std::uint64_t>> cells;
  std::uint64_t rows_used = 0;     // every taken cell lies in a row below this
  std::uint64_t columns_used = 0;  // and in a column below this

  bool free(std::uint64_t r, std::uint64_t c, std::uint64_t w, std::uint64_t h) const {
    // A block extends only down and to the right of its start, so one starting at or past either
    // bound cannot touch a taken cell.
    if (r >= rows_used || c >= columns_used) return true;
    for (std::uint64_t y = r; y < r + h; ++y) {
      for (std::uint64_t x = c; x < c + w; ++x) {
        if (cells.contains({y, x})) return false;
      }
    }
    return true;
  }
  void take(std::uint64_t r, std::uint64_t c, std::uint64_t w, std::uint64_t h) {
    for (std::uint64_t y = r; y < r + h; ++y) {
      for (std::uint64_t x = c; x < c + w; ++x) cells.insert({y, x});
    }
    rows_used = std::max(rows_used, r + h);
    columns_used = std::max(columns_used, c + w);
  }
};

}  // namespace

// Counts below 1 are erased rather than stored as zero, which lets restore_target compare whole
// maps with !=.
void adjust_count(IdentityCounts& counts, const std::string& identity, std::int64_t delta) {
  const std::int64_t value = count_of(counts, identity) + delta;
  if (value < 1) {
    counts.erase(identity);
  } else {
    counts[identity] = value;
  }
}

bool grid_fits(const std::vector<const plist::Value*>& items, std::uint64_t rows,
               std::uint64_t columns) {
  Occupancy grid;
  for (const plist::Value* item : items) {
    const snapshot::Span s = snapshot::cell_span(*item);
    const auto w = static_cast<std::uint64_t>(s.columns);
    const auto h = static_cast<std::uint64_t>(s.rows);
    // Must come before the loops: rows - h and columns - w are unsigned and would wrap for an item
    // larger than the grid.
    if (w > columns || h > rows) return false;
    bool placed = false;
    // Every position at or beyond the used rows or columns is free, so both loops end within
    // the used area plus one step.
    for (std::uint64_t r = 0; r <= rows - h && !placed; ++r) {
      // Columns advance by the item's width, so in 4 columns an item 2 wide is tried at 0 and 2
      // but not at 1. Each item starts again from the top, so a later small item can fill a gap
      // left by a larger one.
      for (std::uint64_t c = 0; c <= columns - w; c += w) {
        if (grid.free(r, c, w, h)) {
          grid.take(r, c, w, h);
          placed = true;
          break;
        }
      }
    }
    if (!placed) return false;
  }
  return true;
}

bool place_at_end(snapshot::Layout& layout, plist::Value item, const PageGrid& grid) {
  plist::Array& containers = layout.containers;
  const snapshot::Span span = snapshot::cell_span(item);
  const bool single = span.columns == 1 && span.rows == 1;
  // 128 bits hold the full product of two 64-bit limits, so large grid values cannot overflow.
  const unsigned __int128 capacity =
      static_cast<unsigned __int128>(grid.rows) * static_cast<unsigned __int128>(grid.columns);
  // The first container is the Dock, so there is a page to append to only from two containers on.
  if (containers.size() >= 2) {
    plist::Array* last = containers.back().as_array();
    // Starts with the new item's own cells, so the capacity test below already includes it.
    unsigned __int128 used = span.cells();
    if (last) {
      for (const plist::Value& placed : *last) used += snapshot::cell_span(placed).cells();
    }
    if (last && capacity >= used) {
      // A single cell needs no particular shape of free space, so the cell count alone decides.
      if (single) {
        last->push_back(std::move(item));
        return true;
      }
      // A larger item joins only a page made up of single-cell items; otherwise it goes to a new
      // page.
      const bool all_single = std::all_of(last->begin(), last->end(), [](const plist::Value& v) {
        return snapshot::cell_span(v).cells() == 1;
      });
      if (all_single) {
        std::vector<const plist::Value*> packed;
        for (const plist::Value& placed : *last) packed.push_back(&placed);
        packed.push_back(&item);
        // Enough free cells do not guarantee a fit. On 6 rows of 4, 20 single items fill rows 0 to
        // 4, so a 2 by 2 item passes the capacity test with 24 cells but finds only one free row
        // and needs a new page.
        if (grid_fits(packed, grid.rows, grid.columns)) {
          last->push_back(std::move(item));
          return true;
        }
      }
    }
  }
  const std::uint64_t pages = containers.empty() ? 0 : containers.size() - 1;
  // Both refusals come before the append, which keeps the layout unchanged on false. With
  // max_pages 15, a layout of 16 containers (the Dock and 15 pages) takes no further page.
  if (pages >= grid.max_pages || !grid_fits({&item}, grid.rows, grid.columns)) return false;
  containers.emplace_back(plist::Array{std::move(item)});
  return true;
}

snapshot::Layout remove_items(const snapshot::Layout& layout, const IdentitySet& identities) {
  if (identities.empty()) return layout;
  snapshot::Layout out;
  for (std::size_t index = 0; index < layout.containers.size(); ++index) {
    const plist::Value& container = layout.containers[index];
    const plist::Array* items = container.as_array();
    if (!items) {
      out.containers.push_back(container);
      continue;
    }
    std::optional<plist::Array> kept = filter_page(*items, identities);
    if (!kept) {
      // The Dock and first page stay as empty arrays when they lose everything. Containers are
      // told apart by position, so dropping the Dock would put a page in its place.
      if (index >= 2) continue;
      kept.emplace();
    }
    out.containers.emplace_back(std::move(*kept));
  }
  return out;
}

snapshot::Layout with_current_records(const snapshot::Layout& layout,
                                      const snapshot::Layout& current) {
  const std::map<std::string, const plist::Value*> index = record_index(current);
  const IdentityCounts current_counts = identity_counts(leaves(current.containers));
  const IdentityCounts layout_counts = identity_counts(leaves(layout.containers));
  snapshot::Layout out = layout;
  for (plist::Value* leaf : mutable_leaves(out.containers)) {
    const std::string id = item_identity(*leaf);
    // The counts come from the untouched inputs, so replacements made earlier in this loop cannot
    // affect the test.
    if (count_of(layout_counts, id) != 1 || count_of(current_counts, id) != 1) continue;
    const auto it = index.find(id);
    // Reached by a leaf without an identifier even when each layout has just one, because the
    // index leaves out the empty identity.
    if (it == index.end()) continue;
    if (widget_or_unknown(*leaf) || widget_or_unknown(*it->second)) *leaf = *it->second;
  }
  return out;
}

Result<snapshot::Layout> restore_target(const snapshot::Layout& snapshot,
                                        const snapshot::Layout& current,
                                        const RestoreChoices& choices, const PageGrid& grid) {
  // Starts as the phone's real counts and is adjusted by the choices further down until it should
  // equal the planned counts.
  IdentityCounts c = identity_counts(leaves(current.containers));

  // Reads the phone's counts before they are adjusted, so the checks that use it must stay above
  // the loops that change them.
  auto gone_only = [&](const std::string& id) {
    return !id.empty() && !c.contains(id) && !choices.return_to_home_screen.contains(id);
  };
  for (const std::string& id : choices.left_out) {
    if (!gone_only(id)) {
      return fail("CONFLICT", "Only items no longer on the phone can be left out of a restore");
    }
  }
  for (const auto& [old_id, new_id] : choices.replaced) {
    if (!gone_only(old_id)) {
      return fail("CONFLICT", "Only items no longer on the phone can be left out of a restore");
    }
  }
  for (const std::string& id : choices.left_out) {
    if (choices.replaced.contains(id)) {
      return fail("CONFLICT", "A restore item is both left out and replaced");
    }
  }

  snapshot::Layout target = remove_items(snapshot, choices.left_out);
  // Stays fixed while the planned counts change, so each choice is checked against the snapshot
  // and not against the effect of earlier choices.
  const IdentityCounts e = identity_counts(leaves(target.containers));
  IdentityCounts w = e;
  for (const auto& [old_id, new_id] : choices.replaced) {
    // The old identity must be in the snapshot and the new one must not. With {X: 1} and X
    // replaced by Y, the plan becomes {Y: 1}, which the phone must match.
    if (!e.contains(old_id) || e.contains(new_id)) {
      return fail("CONFLICT", "A replaced web shortcut doesn't match the snapshot");
    }
    adjust_count(w, old_id, -1);
    adjust_count(w, new_id, +1);
  }
  for (const std::string& id : choices.added_at_end) {
    if (id.empty() || e.contains(id) || choices.to_library.contains(id)) {
      return fail("CONFLICT", "An item placed at the end is already in the snapshot");
    }
    adjust_count(w, id, +1);
  }
  for (const std::string& id : choices.to_library) {
    // An item that the snapshot also shows keeps its count, since its leaf is still in the target.
    if (!e.contains(id)) c.erase(id);
  }
  for (const std::string& id : choices.return_to_home_screen) {
    const std::int64_t expected = count_of(e, id);
    // Only raises the count: an item the snapshot holds once and the phone lacks goes from 0 to 1,
    // as if it were already back.
    if (expected > count_of(c, id)) c[id] = expected;
  }
  if (w != c) {
    // The union of both key sets, so an identity on one side only is compared with 0. Planned {A:
    // 1, B: 1} against phone {A: 1, C: 2} reports one on the phone and one missing; identities are
    // counted, not copies.
    std::set<std::string> ids;
    for (const auto& [id, n] : w) ids.insert(id);
    for (const auto& [id, n] : c) ids.insert(id);
    std::size_t on_phone = 0, missing = 0;
    for (const std::string& id : ids) {
      if (count_of(c, id) > count_of(w, id)) ++on_phone;
      if (count_of(w, id) > count_of(c, id)) ++missing;
    }
    return fail("CONFLICT", "Items differ between baseline and current layout (" +
                                std::to_string(on_phone) +
                                " item(s) on the phone now that weren't in that snapshot, " +
                                std::to_string(missing) + " missing).");
  }

  const std::map<std::string, const plist::Value*> index = record_index(current);
  for (plist::Value* leaf : mutable_leaves(target.containers)) {
    const std::string id = item_identity(*leaf);
    // Handled before the lookup by the leaf's own identity, which would find nothing because the
    // old item is gone from the phone.
    if (const auto r = choices.replaced.find(id); r != choices.replaced.end()) {
      const auto record = index.find(r->second);
      if (record == index.end()) {
        return fail("CONFLICT", "A replaced web shortcut is no longer on the phone");
      }
      *leaf = *record->second;
      continue;
    }
    const auto record = index.find(id);
    // An item being put back, or one without an identifier, has no current record and keeps the
    // snapshot's.
    if (record == index.end()) continue;
    const plist::Value& r = *record->second;
    if (widget_or_unknown(*leaf) || widget_or_unknown(r)) {
      // Compared before the overwrite, which would otherwise bring the phone's size into a page
      // arranged around the old one.
      if (snapshot::cell_span(*leaf) != snapshot::cell_span(r)) {
        return fail("CONFLICT",
                    "A widget changed size since this snapshot was saved, so it can't go back "
                    "where it was. Restore a newer snapshot, or change the widget back to its "
                    "old size first.");
      }
      *leaf = r;
      continue;
    }
    plist::Dict& l = *leaf->as_dict();
    // Other items keep the snapshot's record except for these two keys, which follow the phone. A
    // key the phone lacks is removed, so no outdated value remains.
    for (const char* key : {"bundleVersion", "iconModDate"}) {
      if (const plist::Value* value = r.as_dict()->find(key)) {
        l.set(key, *value);
      } else {
        l.remove(key);
      }
    }
  }

  // Runs after the record pass because appending can reallocate the containers and invalidate the
  // leaf pointers used there. The order of this vector decides the order of placement.
  for (const std::string& id : choices.added_at_end) {
    const auto record = index.find(id);
    if (record == index.end()) {
      return fail("CONFLICT", "An item placed at the end is no longer on the phone");
    }
    if (!place_at_end(target, *record->second, grid)) {
      return fail("CONFLICT",
                  "There's no room on the Home Screen for the items added since this snapshot");
    }
  }
  return target;
}

}  // namespace zpk::preserve
