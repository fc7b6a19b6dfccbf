// The vocabulary of the preservation rules and the check that a target keeps every item.
//
// A leaf is an item dictionary that is not a folder, wherever it sits: in the Dock, on a page or
// on a page of a folder at any depth. The walk order is containers in order, items in slot
// order, a folder's content where the folder stands, page by page, depth first. The identity of
// an item (`item_identity`) prefers "displayIdentifier"; it is a different rule from
// snapshot::ident and the two are never merged.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "core/json.h"
#include "plist/value.h"

namespace zpk::preserve {

// Identity -> number of leaves holding it; every entry is at least 1.
using IdentityCounts = std::map<std::string, std::int64_t>;
using IdentitySet = std::set<std::string>;

// The leaves of the containers (each a dictionary), in walk order.
std::vector<const plist::Value*> leaves(const plist::Array& containers);
// The same walk over containers that are being changed.
std::vector<plist::Value*> mutable_leaves(plist::Array& containers);

// Appends the folders found in `value`, an outer folder before the folders inside it.
void collect_folders(const plist::Value& value, std::vector<const plist::Value*>& out);

// "displayIdentifier" when a non-empty string, else "bundleIdentifier" when a string (maybe
// empty), else the empty text.
std::string item_identity(const plist::Dict& item);
std::string item_identity(const plist::Value& item);

IdentityCounts identity_counts(const std::vector<const plist::Value*>& items);

// The identities of the leaves of the containers.
IdentitySet identity_set(const plist::Array& containers);

// Checks that `target` holds the identities of `current`'s leaves with the same counts, except
// that identities in `excluded` may leave and those in `extra` may be present as often as the
// target holds them. Answers {"folders", "items", "pages"} of the target, or "CONFLICT".
Result<Json> check_preservation(const plist::Array& current, const plist::Array& target,
                                const IdentitySet& excluded, const IdentitySet& extra);

}  // namespace zpk::preserve
