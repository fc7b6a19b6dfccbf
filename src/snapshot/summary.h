// The summary of a layout that the front end edits: one SummaryItem per item with its position
// path as id, kinds, names, spans and folder pages, and tallies over the whole layout.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "plist/value.h"

namespace zpk::snapshot {

struct Tallies {
  std::map<std::string, std::int64_t> kinds;
  std::map<std::string, std::int64_t> placements;
  std::set<std::string> keys;
};

// LayoutSummary: {"allKeys", "counts", "dock", "duplicatePlacements", "pageCount", "pages"}.
Json summarize(const plist::Array& containers);
Json summarize_item(const plist::Value& item, const std::vector<std::int64_t>& path);
void tally_items(const Json& items, Tallies& tallies);

}  // namespace zpk::snapshot
