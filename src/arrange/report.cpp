/*
 * Collects what a build changed or could not do, checks page and folder capacities, and turns the
 * log into the report. record_change and add_blocked only append, in the order things arise;
 * assemble_report then sorts and merges the notes in a copy, leaving the log as it was. The
 * capacity checks do not touch the log and only return a verdict to their caller.
 */
#include "arrange/report.h"

#include <algorithm>
#include <array>

#include "snapshot/layout.h"

namespace zpk::arrange {
namespace {

// A kind missing from this list is reported as unvalidated, so a kind added to report.h must also
// be added here to count as validated.
constexpr std::array kKinds = {
    change::kMoveWithinPage,    change::kCreateFolder,       change::kRenameFolder,
    change::kMoveIntoFolder,    change::kMoveOutOfFolder,    change::kRemoveEmptiedFolder,
    change::kRemoveFromHomeScreen, change::kMoveAcrossPages, change::kMoveWithinDock,
    change::kMoveIntoDock,      change::kMoveOutOfDock,      change::kMultiPageFolder,
    change::kMoveWithinFolder,  change::kAddPage,            change::kRemovePage,
    change::kReorderPages,      change::kMoveFolderAcrossPages,
};

// Grid cells covered by the items of a container (0 when it is not an array). Each item covers
// at most 16 cells, so the sum cannot overflow for any container that fits in memory.
std::uint64_t cells(const plist::Array& items) {
  std::uint64_t sum = 0;
  for (const plist::Value& item : items) sum += snapshot::cell_span(item).cells();
  return sum;
}

}  // namespace

void record_change(ChangeLog& log, std::string_view kind, Json detail) {
  log.changes[std::string(kind)].push_back(std::move(detail));
}

void add_blocked(ChangeLog& log, std::string text) { log.blocked.push_back(std::move(text)); }

bool page_over_capacity(const std::vector<plist::Array>& pages, const PageMap& page_map,
                        const plist::Array& current, std::uint64_t page_cells) {
  // Wanted pages count from 1 because 0 is the Dock, so page j sits at pages[j - 1], while the
  // values in page_map index current directly.
  for (std::size_t j = 1; j <= pages.size(); ++j) {
    const std::uint64_t new_cells = cells(pages[j - 1]);
    if (new_cells <= page_cells) continue;
    std::uint64_t old_cells = 0;
    if (j < page_map.size() && page_map[j] && *page_map[j] < current.size()) {
      if (const plist::Array* old = current[*page_map[j]].as_array()) old_cells = cells(*old);
    }
    // With page_cells at 24, a page that already covered 28 cells may keep 28 but not reach 29. A
    // page with no match has old_cells 0, so anything above 24 is too much.
    if (new_cells > old_cells) return true;
  }
  return false;
}

bool folder_fits(const plist::Array& pages, std::uint64_t page_items, std::uint64_t max_pages) {
  if (pages.size() > max_pages) return false;
  return std::all_of(pages.begin(), pages.end(), [&](const plist::Value& page) {
    const plist::Array* items = page.as_array();
    return !items || items->size() <= page_items;
  });
}

bool is_unvalidated_kind(std::string_view kind) {
  return std::find(kKinds.begin(), kKinds.end(), kind) == kKinds.end();
}

Json assemble_report(const ChangeLog& log) {
  Json changes = Json::object();
  Json unvalidated = Json::array();
  // log.changes is ordered by kind, so the unvalidated kinds come out in byte order.
  for (const auto& [kind, details] : log.changes) {
    changes[kind] = Json(details);
    if (is_unvalidated_kind(kind)) unvalidated.push_back(kind);
  }
  std::vector<std::string> blocked = log.blocked;
  // std::unique drops only neighbouring repeats, hence the sort. Two widgets moved to other pages
  // leave the same note twice, and it is reported once.
  std::sort(blocked.begin(), blocked.end());
  blocked.erase(std::unique(blocked.begin(), blocked.end()), blocked.end());
  return Json{{"blocked", blocked},
              {"changes", std::move(changes)},
              {"experimental", Json::array()},
              {"unvalidated", std::move(unvalidated)}};
}

}  // namespace zpk::arrange
