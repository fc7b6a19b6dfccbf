// How the arrangement builder reads its inputs: the truthiness of "newFolder", the index of the
// current items by position path, the icon metrics with their defaults, and the item keys by
// which the order of items on a page or in a folder is compared.
//
// An arrangement is the front end's JSON object {"pages", "dock", "removed"}; its entries name
// current items by position path: "p.i" for the item at slot i of container p (0 the Dock, 1 and
// on the pages), "p.i.fp.fi" for slot fi of page fp of the folder at "p.i". Paths are compared as
// exact text. Only one level of folder is indexed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/json.h"
#include "plist/value.h"

namespace zpk::arrange {

// true; a number other than 0; a non-empty string, array or object. Absent (null pointer) is not.
bool is_truthy(const Json* value);
bool is_truthy(const Json& value);

struct IndexedItem {
  plist::Value item;                  // a complete copy of the current item
  std::size_t container = 0;          // top-level container holding it (or holding its folder)
  std::optional<std::string> parent;  // "p.i" of the folder it sits in, none at the top level
};

// Every current item by position path, ordered by the path text in byte order.
using PositionIndex = std::map<std::string, IndexedItem>;

// Element 0 for the Dock (always 0), element j for wanted page j: the current container it
// continues, or none for a new page.
using PageMap = std::vector<std::optional<std::size_t>>;

PositionIndex index_layout(const plist::Array& containers);

// The icon metric `key` as a positive integer, or `fallback` when it is missing or unusable.
std::uint64_t metric_value(const Json& metrics, std::string_view key, std::uint64_t fallback);

struct Metrics {
  std::uint64_t rows = 6;
  std::uint64_t columns = 4;
  std::uint64_t dock_max = 4;
  std::uint64_t folder_rows = 3;
  std::uint64_t folder_columns = 3;
  std::uint64_t folder_max_pages = 15;
};

// The six metrics the builder uses, each with its default. Any JSON value is accepted.
Metrics read_metrics(const Json& metrics);

// a × b, or the largest value when the product does not fit.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b);

// The text standing for one item when orders are compared: "folder:" and the sorted keys of its
// items joined by "|" for a folder, else "leaf:" and the item's "displayIdentifier",
// "bundleIdentifier" or canonical hash. Fails only when the item cannot be hashed.
Result<std::string> item_key(const plist::Value& item);

// The position path "p.i" of slot i in container p (or of slot i on page p of a folder, after
// the folder's own path and a ".").
std::string position_path(std::size_t p, std::size_t i);

// item_key of each element of a container; empty when it is not an array.
Result<std::vector<std::string>> page_keys(const plist::Value& container);

// The name the change report gives an item: its "displayName" when that is a non-empty string,
// else its position path.
std::string item_name(const plist::Value& item, const std::string& path);

}  // namespace zpk::arrange
