// The change log of one build, the capacity rules, and the ChangeReport JSON that the builder
// returns: {"blocked": [note], "changes": {kind: [detail]}, "experimental": [],
// "unvalidated": [kind]}.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "arrange/arrangement.h"
#include "core/json.h"
#include "plist/value.h"

namespace zpk::arrange {

// The seventeen change kinds.
namespace change {
inline constexpr std::string_view kMoveWithinPage = "moveWithinPage";
inline constexpr std::string_view kCreateFolder = "createFolder";
inline constexpr std::string_view kRenameFolder = "renameFolder";
inline constexpr std::string_view kMoveIntoFolder = "moveIntoFolder";
inline constexpr std::string_view kMoveOutOfFolder = "moveOutOfFolder";
inline constexpr std::string_view kRemoveEmptiedFolder = "removeEmptiedFolder";
inline constexpr std::string_view kRemoveFromHomeScreen = "removeFromHomeScreen";
inline constexpr std::string_view kMoveAcrossPages = "moveAcrossPages";
inline constexpr std::string_view kMoveWithinDock = "moveWithinDock";
inline constexpr std::string_view kMoveIntoDock = "moveIntoDock";
inline constexpr std::string_view kMoveOutOfDock = "moveOutOfDock";
inline constexpr std::string_view kMultiPageFolder = "multiPageFolder";
inline constexpr std::string_view kMoveWithinFolder = "moveWithinFolder";
inline constexpr std::string_view kAddPage = "addPage";
inline constexpr std::string_view kRemovePage = "removePage";
inline constexpr std::string_view kReorderPages = "reorderPages";
inline constexpr std::string_view kMoveFolderAcrossPages = "moveFolderAcrossPages";
}  // namespace change

struct ChangeLog {
  std::vector<std::string> blocked;                   // in the order they arose
  std::map<std::string, std::vector<Json>> changes;  // kind -> details in recorded order
};

void record_change(ChangeLog& log, std::string_view kind, Json detail);
void add_blocked(ChangeLog& log, std::string text);

// True when some wanted page covers more grid cells than page_cells and more than the current
// page it continues covered.
bool page_over_capacity(const std::vector<plist::Array>& pages, const PageMap& page_map,
                        const plist::Array& current, std::uint64_t page_cells);

// At most `max_pages` pages and at most `page_items` items on each. `pages` holds the folder's
// non-empty pages, each an array.
bool folder_fits(const plist::Array& pages, std::uint64_t page_items, std::uint64_t max_pages);

bool is_unvalidated_kind(std::string_view kind);

Json assemble_report(const ChangeLog& log);

}  // namespace zpk::arrange
