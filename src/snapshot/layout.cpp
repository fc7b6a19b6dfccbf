/*
 * Turns raw icon state bytes into a Layout and answers questions about single items from the keys
 * their dictionaries hold. parse_raw checks only the outer shape, so items reach the other
 * functions unchecked, and these have to cope with missing keys and unexpected types. is_folder
 * feeds classify_dict, whose result cell_span uses in turn, so a change to the folder test also
 * shifts kinds and sizes.
 */
#include "snapshot/layout.h"

#include "plist/codec.h"

namespace zpk::snapshot {

using plist::Dict;
using plist::Kind;
using plist::Value;

std::string_view kind_text(ItemKind kind) {
  switch (kind) {
    case ItemKind::App:
      return "app";
    case ItemKind::Folder:
      return "folder";
    case ItemKind::WebClip:
      return "webclip";
    case ItemKind::Widget:
      return "widget";
    case ItemKind::Unknown:
      return "unknown";
  }
  return "unknown";
}

bool is_set(const Value& value) {
  switch (value.kind()) {
    case Kind::String:
      return !value.as_string()->empty();
    case Kind::Array:
      return !value.as_array()->empty();
    case Kind::Data:
      return !value.as_data()->bytes.empty();
    case Kind::Dict:
      return !value.as_dict()->empty();
    case Kind::Bool:
      return *value.as_bool();
    case Kind::Integer:
      return value.as_integer()->bits != 0;
    case Kind::Real:
      return *value.as_real() != 0.0;  // NaN compares unequal: set
    case Kind::Date:
    case Kind::Uid:
      return true;
  }
  return false;
}

Result<Layout> parse_raw(BytesView raw) {
  if (raw.empty()) return fail("INCOMPLETE_READ", "SpringBoard returned an empty response");
  auto top = plist::read(raw);
  if (!top) return fail("INCOMPLETE_READ", "Icon state is not a valid plist");
  if (top->is_dict()) {
    return fail("INCOMPLETE_READ", "SpringBoard returned a dictionary instead of a layout");
  }
  plist::Array* containers = top->as_array();
  if (!containers || containers->size() < 2) {
    return fail("INCOMPLETE_READ", "Icon state has no Dock and page structure");
  }
  // Layout promises an array in every slot, so one stray string after two good containers rejects
  // the whole reading.
  for (const Value& c : *containers) {
    if (!c.is_array()) return fail("INCOMPLETE_READ", "A top-level container is not a list");
  }
  return Layout{std::move(*containers)};
}

namespace {
bool is_text(const Value* v, std::string_view text) {
  return v && v->is_string() && *v->as_string() == text;
}
}  // namespace

// A listType of "folder" settles it whatever else is present. Without it, iconLists counts only
// when none of the keys below exists, even one with an empty value.
bool is_folder(const Dict& item) {
  if (is_text(item.find("listType"), "folder")) return true;
  if (!item.contains("iconLists")) return false;
  for (const char* key :
       {"bundleIdentifier", "iconType", "elementType", "gridSize", "widgetIdentifier"}) {
    if (item.contains(key)) return false;
  }
  return true;
}

// The order of the tests decides items that carry several keys. With iconLists and
// bundleIdentifier, is_folder says no and the WebClip test runs before the App test, so the result
// is WebClip. Add an elementType of "x" and it becomes Unknown, unless gridSize or
// widgetIdentifier has already made it a Widget.
ItemKind classify_dict(const Dict& item) {
  if (is_folder(item)) return ItemKind::Folder;
  const Value* element_type = item.find("elementType");
  if (is_text(element_type, "widget")) return ItemKind::Widget;
  if (item.contains("gridSize") || item.contains("widgetIdentifier")) return ItemKind::Widget;
  if (element_type) return ItemKind::Unknown;
  if (item.contains("webClipURL") || item.contains("webClipIdentifier") ||
      item.contains("iconLists")) {
    return ItemKind::WebClip;
  }
  if (item.contains("bundleIdentifier") || item.contains("displayIdentifier")) {
    return ItemKind::App;
  }
  return ItemKind::Unknown;
}

ItemKind classify(const Value& item) {
  const Dict* d = item.as_dict();
  return d ? classify_dict(*d) : ItemKind::Unknown;
}

const Value* ident(const Dict& item) {
  if (const Value* b = item.find("bundleIdentifier"); b && is_set(*b)) return b;
  return item.find("displayIdentifier");
}

// The item's own identifier wins; otherwise one element supplies it. The first dictionary in the
// list is the fallback, replaced by the element whose uniqueIdentifier equals the selected one.
// With elements A and B, selecting B gives B's app, and a selection that matches neither gives
// A's. If the chosen element has no set identifier the answer is none; the other elements are not
// tried.
const Value* widget_app(const Dict& item) {
  if (const Value* c = item.find("containerBundleIdentifier"); c && is_set(*c)) return c;
  const Value* elements = item.find("elements");
  const plist::Array* list = elements ? elements->as_array() : nullptr;
  if (!list) return nullptr;
  const Dict* chosen = nullptr;
  const Value* selected = item.find("userSelectedElementIdentifier");
  for (const Value& e : *list) {
    const Dict* d = e.as_dict();
    if (!d) continue;
    if (!chosen) chosen = d;
    if (!selected) break;
    // Same type and same content; a date never equals a non-date.
    if (const Value* u = d->find("uniqueIdentifier"); u && plist::values_equal(*u, *selected)) {
      chosen = d;
      break;
    }
  }
  if (!chosen) return nullptr;
  const Value* c = chosen->find("containerBundleIdentifier");
  return c && is_set(*c) ? c : nullptr;
}

// An Unknown item with an elementType is sized like a widget. A missing or unfamiliar gridSize
// falls through to the largest span, 4 by 4.
Span cell_span(const Value& item) {
  const Dict* d = item.as_dict();
  if (!d) return {1, 1};
  if (classify_dict(*d) != ItemKind::Widget && !d->contains("elementType")) return {1, 1};
  const Value* size = d->find("gridSize");
  if (is_text(size, "small")) return {2, 2};
  if (is_text(size, "medium")) return {4, 2};
  return {4, 4};
}

}  // namespace zpk::snapshot
