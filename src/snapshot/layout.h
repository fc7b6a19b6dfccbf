// The Home Screen layout and the questions asked of one item: its kind, whether it is a folder,
// the identifier that names it, the app a widget belongs to, and the grid cells it covers.
// Nothing here changes, normalises or reorders an item.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/app_error.h"
#include "core/bytes.h"
#include "plist/value.h"

namespace zpk::snapshot {

// The icon state: container 0 is the Dock, 1 and on the pages; each container is an array of
// items in slot order. A Layout always has at least two containers, each an array.
struct Layout {
  plist::Array containers;
};

enum class ItemKind : std::uint8_t { App = 0, Folder = 1, WebClip = 2, Widget = 3, Unknown = 4 };

// "app", "folder", "webclip", "widget", "unknown".
std::string_view kind_text(ItemKind kind);

struct Span {
  int columns = 1;
  int rows = 1;
  bool operator==(const Span&) const = default;
  // The number of grid cells covered.
  std::uint64_t cells() const {
    return static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows);
  }
};

// Non-empty string, array or data; non-empty dictionary; true; non-zero integer; non-zero real
// (NaN counts); any date; any uid.
bool is_set(const plist::Value& value);

// Parses the raw icon state bytes; every failure is "INCOMPLETE_READ" with the reason.
Result<Layout> parse_raw(BytesView raw);

bool is_folder(const plist::Dict& item);
ItemKind classify_dict(const plist::Dict& item);
// Kind of any element: a non-dictionary element is Unknown.
ItemKind classify(const plist::Value& item);

// "bundleIdentifier" when set, else "displayIdentifier" whatever it holds, else none.
const plist::Value* ident(const plist::Dict& item);
// The owning app of a widget (or widget stack), as stored, or none.
const plist::Value* widget_app(const plist::Dict& item);
// Grid cells covered by any element: (1, 1), (2, 2), (4, 2) or (4, 4).
Span cell_span(const plist::Value& item);

}  // namespace zpk::snapshot
