// Test helpers: small Home Screen layouts built as property-list values, and the arrangement
// that repeats a layout as it stands. Shared by the arrange, preserve and planning suites.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/app_error.h"
#include "core/json.h"
#include "plist/value.h"
#include "snapshot/layout.h"

namespace zpk::testing {

using plist::Array;
using plist::Dict;
using plist::Value;

inline Value item_of(std::initializer_list<std::pair<const char*, Value>> entries) {
  Dict d;
  for (const auto& [key, value] : entries) d.set(key, value);
  return Value(std::move(d));
}

// An app named by its bundle identifier.
inline Value app(const std::string& bundle, const std::string& name = "") {
  Dict d;
  d.set("bundleIdentifier", bundle);
  if (!name.empty()) d.set("displayName", name);
  d.set("iconModDate", plist::Date{700000000.0});
  return Value(std::move(d));
}

inline Value web_clip(const std::string& id, const std::string& url, const std::string& name = "") {
  Dict d;
  d.set("displayIdentifier", id);
  if (!name.empty()) d.set("displayName", name);
  d.set("webClipURL", url);
  return Value(std::move(d));
}

// A widget of size "small", "medium" or "large"; identified when `id` is not empty.
inline Value widget(const std::string& id, const std::string& size,
                    const std::string& owner = "com.example.weather",
                    const std::string& kind = "Forecast") {
  Dict d;
  d.set("containerBundleIdentifier", owner);
  if (!id.empty()) d.set("displayIdentifier", id);
  d.set("elementType", "widget");
  d.set("gridSize", size);
  d.set("widgetIdentifier", kind);
  return Value(std::move(d));
}

// An element of a kind this program does not recognise; it covers 4 × 4 cells like a widget.
inline Value unknown_item(const std::string& id) {
  return item_of({{"displayIdentifier", Value(id)}, {"elementType", Value("suggestions")}});
}

inline Value folder(const std::string& name, Array pages) {
  Dict d;
  d.set("displayName", name);
  d.set("iconLists", Value(std::move(pages)));
  d.set("listType", "folder");
  return Value(std::move(d));
}

inline Value page(std::initializer_list<Value> items) { return Value(Array(items)); }

inline Array containers(std::initializer_list<Value> items) { return Array(items); }

inline snapshot::Layout layout(std::initializer_list<Value> items) {
  return snapshot::Layout{Array(items)};
}

// n apps com.example.<prefix>0 ... on one page.
inline Value apps_page(const std::string& prefix, int n) {
  Array items;
  for (int i = 0; i < n; ++i) items.push_back(app("com.example." + prefix + std::to_string(i)));
  return Value(std::move(items));
}

inline Json folder_entry_of(const Value& item, const std::string& path) {
  Json pages = Json::array();
  const Value* lists = item.as_dict()->find("iconLists");
  if (const Array* folder_pages = lists ? lists->as_array() : nullptr) {
    for (std::size_t fp = 0; fp < folder_pages->size(); ++fp) {
      const Array* items = (*folder_pages)[fp].as_array();
      if (!items) continue;
      Json entries = Json::array();
      for (std::size_t fi = 0; fi < items->size(); ++fi) {
        entries.push_back({{"ref", path + "." + std::to_string(fp) + "." + std::to_string(fi)}});
      }
      pages.push_back(std::move(entries));
    }
  }
  const Value* name = item.as_dict()->find("displayName");
  const std::string* text = name ? name->as_string() : nullptr;
  return {{"name", text ? *text : std::string("Folder")}, {"pages", pages}, {"ref", path}};
}

// The arrangement that puts every item where it is: folders as existing folder entries with
// their names (or "Folder" when they have none) and their items in order.
inline Json identity_arrangement(const Array& current) {
  auto entries_of = [](const Value& container, std::size_t p) {
    Json entries = Json::array();
    const Array& items = *container.as_array();
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string path = std::to_string(p) + "." + std::to_string(i);
      const Dict* d = items[i].as_dict();
      if (d && snapshot::classify_dict(*d) == snapshot::ItemKind::Folder) {
        entries.push_back(folder_entry_of(items[i], path));
      } else {
        entries.push_back({{"ref", path}});
      }
    }
    return entries;
  };
  Json pages = Json::array();
  for (std::size_t p = 1; p < current.size(); ++p) pages.push_back(entries_of(current[p], p));
  return {{"dock", entries_of(current[0], 0)}, {"pages", pages}};
}

inline Json json(const char* text) { return Json::parse(text); }

// The error of a result, or an empty error when it holds a value.
template <class T>
AppError failure(const Result<T>& result) {
  return result ? AppError() : result.error();
}

}  // namespace zpk::testing

namespace zpk::testing {

// Dock: Safari, Mail. Page 1: Notes, Maps, the two-page folder Games (Chess, Go | Poker), the
// web clip News. Page 2: a small weather widget, Camera, Clock, a string element and an item of
// unknown kind.
inline Array standard_layout() {
  return containers({
      page({app("com.apple.mobilesafari", "Safari"), app("com.apple.mobilemail", "Mail")}),
      page({app("com.apple.mobilenotes", "Notes"), app("com.apple.Maps", "Maps"),
            folder("Games", {page({app("com.example.chess", "Chess"), app("com.example.go", "Go")}),
                             page({app("com.example.poker", "Poker")})}),
            web_clip("clip.news", "https://news.example/", "News")}),
      page({widget("widget.weather", "small"), app("com.apple.camera", "Camera"),
            app("com.apple.mobiletimer", "Clock"), Value("a string element"),
            unknown_item("custom.thing")}),
  });
}

}  // namespace zpk::testing
