// The layout that a restore writes: the snapshot's arrangement without the items left out, with
// the phone's own records where the phone's record must win, with re-added web clips and widgets
// in the places of the ones they replace, and with the items added since the snapshot after the
// last page. Also the helpers the restore plan uses for its self-check and placement.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "plist/value.h"
#include "preserve/preservation.h"
#include "snapshot/layout.h"

namespace zpk::preserve {

// The decisions of a restore, by identity.
struct RestoreChoices {
  std::vector<std::string> added_at_end;             // current items placed after the last page
  IdentitySet return_to_home_screen;                 // snapshot items the phone lacks, put back
  IdentitySet to_library;                            // current items given no Home Screen place
  IdentitySet left_out;                              // snapshot items dropped
  std::map<std::string, std::string> replaced;       // gone snapshot item -> current item
  bool operator==(const RestoreChoices&) const = default;
};

// The Home Screen grid limits of a restore.
struct PageGrid {
  std::uint64_t rows = 6;
  std::uint64_t columns = 4;
  std::uint64_t max_pages = 15;
  bool operator==(const PageGrid&) const = default;
};

// Checks the choices against both layouts and builds the target; every failure is "CONFLICT".
// A leaf whose identity is empty (it carries no identifier) names no current item, so it stays as
// the snapshot has it.
Result<snapshot::Layout> restore_target(const snapshot::Layout& snapshot,
                                        const snapshot::Layout& current,
                                        const RestoreChoices& choices, const PageGrid& grid);

// The layout without the leaves whose identity is in `identities`. Pages from the third
// container on, and folder pages, that lose all their items are dropped, and so are folders
// left without items; the Dock and the first page always stay.
snapshot::Layout remove_items(const snapshot::Layout& layout, const IdentitySet& identities);

// The layout with each widget or unrecognised leaf replaced by a copy of the current layout's
// record of the same identity, when that identity is not empty and occurs exactly once in each
// layout (a record shared by several leaves cannot tell which leaf it belongs to).
snapshot::Layout with_current_records(const snapshot::Layout& layout,
                                      const snapshot::Layout& current);

// Appends `item` to the last page when it fits there, else on a new last page. False when there
// is no room; `layout` is then unchanged.
bool place_at_end(snapshot::Layout& layout, plist::Value item, const PageGrid& grid);

// Whether the items can be packed, in order, first fit, into a grid of rows × columns cells.
bool grid_fits(const std::vector<const plist::Value*>& items, std::uint64_t rows,
               std::uint64_t columns);

// Adds delta to the identity's count; an entry that drops below 1 is removed.
void adjust_count(IdentityCounts& counts, const std::string& identity, std::int64_t delta);

}  // namespace zpk::preserve
