// Many generated layouts and arrangements: whatever the arrangement, a target that `build`
// returns holds every item of the phone exactly once, except the apps the arrangement removes,
// and the same inputs give the same bytes.
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrange/builder.h"
#include "arrange/layouts.h"
#include "plist/codec.h"
#include "snapshot/hashes.h"
#include "support/must.h"

namespace zpk::arrange {
namespace {

using namespace zpk::testing;

// Every random choice draws from one seeded engine, so a seed printed by a failing test brings the
// same case back. Adding or moving a draw changes everything generated after it for that seed.
struct Generator {
  std::mt19937 rng;
  int next_id = 0;

  explicit Generator(unsigned seed) : rng(seed) {}

  // Needs a positive n and gives 0 to n - 1.
  int below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  bool chance(int percent) { return below(100) < percent; }

  // The counter runs through the whole generator, so identifiers made here don't repeat within a
  // layout.
  std::string fresh(const char* kind) { return std::string("com.example.") + kind + std::to_string(next_id++); }

  // Out of 100 rolls, 55 give an app, 10 a web clip, 5 a bare string and 5 the shared app. The
  // remaining 25 are apps inside a folder; elsewhere they split into 13 widgets and 12 unknown
  // items.
  Value leaf(bool in_folder) {
    const int roll = below(100);
    if (roll < 55) return app(fresh("app"), chance(70) ? "App " + std::to_string(next_id) : "");
    if (roll < 65) return web_clip(fresh("clip"), "https://example.com/" + std::to_string(next_id));
    if (roll < 70) return Value("element " + std::to_string(next_id++));
    if (roll < 75) return app("com.example.shared");  // the same app placed more than once
    if (in_folder) return app(fresh("app"));
    if (roll < 88) return widget(chance(80) ? fresh("widget") : "", chance(50) ? "small" : "medium");
    return unknown_item(fresh("unknown"));
  }

  // A folder at depth 0 may hold folders of depth 1, which hold none themselves, so the recursion
  // ends after two levels. Pages may be empty.
  Value make_folder(int depth) {
    Array pages;
    const int page_count = 1 + below(3);
    for (int p = 0; p < page_count; ++p) {
      Array items;
      const int n = below(4);
      for (int i = 0; i < n; ++i) {
        if (depth == 0 && chance(8)) {
          items.push_back(make_folder(1));
        } else {
          items.push_back(leaf(true));
        }
      }
      pages.emplace_back(std::move(items));
    }
    return folder(chance(85) ? "Folder " + std::to_string(next_id++) : "  ", std::move(pages));
  }

  Array make_layout() {
    Array containers;
    Array dock;
    const int dock_items = below(5);
    for (int i = 0; i < dock_items; ++i) {
      dock.push_back(chance(20) ? make_folder(0) : app(fresh("dock")));
    }
    // The Dock is container 0 and is added even when it is empty, since the position of a
    // container decides what it is.
    containers.emplace_back(std::move(dock));
    const int pages = 1 + below(4);
    for (int p = 0; p < pages; ++p) {
      Array items;
      const int n = below(9);
      for (int i = 0; i < n; ++i) items.push_back(chance(15) ? make_folder(0) : leaf(false));
      containers.emplace_back(std::move(items));
    }
    return containers;
  }

  // An arrangement that moves, regroups, renames and removes at random, now and then with a
  // fault of its own (an item left out or placed twice, a folder named twice).
  Json make_arrangement(const Array& current) {
    // Items inside a nested folder aren't in the index and so get no entry of their own.
    const PositionIndex index = index_layout(current);
    // One page fewer than now, the same number or one more, but at least one: three pages become
    // two, three or four.
    const std::size_t wanted_pages = std::max<int>(1, static_cast<int>(current.size()) - 1 + below(3) - 1);
    // Destinations: 0 the Dock, 1..wanted_pages the pages, then folders.
    struct Folder {
      Json entry;
      std::size_t container;
    };
    std::vector<Folder> folders;
    std::map<std::string, std::size_t> kept_folder;  // path of a kept folder -> folders index
    for (const auto& [path, item] : index) {
      const Dict* d = item.item.as_dict();
      if (!d || snapshot::classify_dict(*d) != snapshot::ItemKind::Folder) continue;
      // A folder that isn't kept gets no entry, and its indexed items are placed one by one
      // further down.
      if (!chance(75)) continue;
      const Value* name = d->find("displayName");
      Json entry = {{"ref", path},
                    {"name", chance(80) && name && name->as_string() ? *name->as_string() : "Renamed"},
                    {"pages", Json::array()}};
      kept_folder[path] = folders.size();
      // A folder from the Dock stays there 70 times in 100; the others go to a random page,
      // counted from 1.
      folders.push_back({entry, item.container == 0 && chance(70) ? 0 : static_cast<std::size_t>(1 + below(static_cast<int>(wanted_pages)))});
    }
    const int new_folders = below(3);
    for (int k = 0; k < new_folders; ++k) {
      folders.push_back({{{"newFolder", true}, {"name", "New " + std::to_string(k)}, {"pages", Json::array()}},
                         static_cast<std::size_t>(below(static_cast<int>(wanted_pages) + 1))});
    }

    std::vector<Json> containers(wanted_pages + 1, Json::array());
    Json removed = Json::array();
    auto add_to_folder = [&](std::size_t f, const Json& entry) {
      Json& pages = folders[f].entry["pages"];
      // The first entry has to open a page, since there is none to choose from yet. A page opened
      // later may stay empty, because the entry goes to a random one.
      if (pages.empty() || chance(25)) pages.push_back(Json::array());
      pages[below(static_cast<int>(pages.size()))].push_back(entry);
    };
    // A second pass, because an item may be sent to any folder and all of them have to be chosen
    // first.
    for (const auto& [path, item] : index) {
      const Dict* d = item.item.as_dict();
      const auto kind = d ? snapshot::classify_dict(*d) : snapshot::ItemKind::Unknown;
      if (kind == snapshot::ItemKind::Folder) continue;
      const Json entry = {{"ref", path}};
      if (chance(2)) continue;  // left out: the build must refuse
      // There is no continue here: the item also goes through the usual placement below, which
      // makes the second copy.
      if (chance(1)) containers[0].push_back(entry);  // placed twice
      // Only apps are put on the removed list.
      if (kind == snapshot::ItemKind::App && chance(10)) {
        removed.push_back(entry);
        continue;
      }
      if (item.parent && kept_folder.contains(*item.parent) && chance(70)) {
        add_to_folder(kept_folder[*item.parent], entry);
        continue;
      }
      if (kind == snapshot::ItemKind::Widget && chance(85)) {
        // Keeps the widget on its page, or on the last one when there are now fewer: with three
        // pages wanted, a widget from page 4 goes to page 3.
        containers[std::min(item.container == 0 ? 1 : item.container, wanted_pages)].push_back(entry);
        continue;
      }
      if (!folders.empty() && chance(25)) {
        add_to_folder(below(static_cast<int>(folders.size())), entry);
        continue;
      }
      if (item.container == 0 && chance(60)) {
        containers[0].push_back(entry);
      } else {
        containers[below(static_cast<int>(wanted_pages + 1))].push_back(entry);
      }
    }
    // Folders join their containers only now because the entry is copied; copied earlier, it would
    // miss the items added since.
    for (const Folder& f : folders) {
      containers[f.container].push_back(f.entry);
      if (f.entry.contains("ref") && chance(1)) containers[f.container].push_back(f.entry);
    }
    for (Json& c : containers) {
      std::vector<Json> entries(c.begin(), c.end());
      if (chance(60)) std::shuffle(entries.begin(), entries.end(), rng);
      c = Json(entries);
    }
    Json pages = Json::array();
    for (std::size_t j = 1; j <= wanted_pages; ++j) pages.push_back(containers[j]);
    Json arrangement = {{"dock", containers[0]}, {"pages", pages}};
    // Left out when nothing is removed, so arrangements with and without this member are both
    // built.
    if (!removed.empty()) arrangement["removed"] = removed;
    return arrangement;
  }
};

// Canonical hash -> number of items that are not folders, at any depth; `skip` holds the paths
// left out of the count.
void count_items(const Value& item, const std::string& path, const std::set<std::string>& skip,
                 std::map<std::string, int>& counts) {
  const Dict* d = item.as_dict();
  // Folders themselves aren't counted, only what they hold, because an arrangement may dissolve,
  // rename or create them without losing an item.
  if (d && snapshot::classify_dict(*d) == snapshot::ItemKind::Folder) {
    const Value* lists = d->find("iconLists");
    const Array* pages = lists ? lists->as_array() : nullptr;
    if (!pages) return;
    for (std::size_t fp = 0; fp < pages->size(); ++fp) {
      const Array* page = (*pages)[fp].as_array();
      if (!page) continue;
      for (std::size_t fi = 0; fi < page->size(); ++fi) {
        count_items((*page)[fi], path + "." + std::to_string(fp) + "." + std::to_string(fi), skip, counts);
      }
    }
    return;
  }
  // Equal items share a hash and add up: the shared app placed twice counts as 2, so losing one
  // copy is noticed.
  if (!skip.contains(path)) ++counts[MUST(snapshot::canonical_hash(item))];
}

std::map<std::string, int> item_counts(const Array& containers, const std::set<std::string>& skip) {
  std::map<std::string, int> counts;
  for (std::size_t p = 0; p < containers.size(); ++p) {
    // Needs every container to be an array, which holds for generated layouts.
    const Array& items = *containers[p].as_array();
    for (std::size_t i = 0; i < items.size(); ++i) {
      count_items(items[i], std::to_string(p) + "." + std::to_string(i), skip, counts);
    }
  }
  return counts;
}

TEST(BuildRandomTest, NoItemIsLostOrDuplicated) {
  int built = 0, refused = 0;
  // 400 seeds with four rounds each make 1600 builds, and each adds to one of the two counters.
  for (unsigned seed = 1; seed <= 400; ++seed) {
    Generator gen(seed);
    const Array current = gen.make_layout();
    // Half of the layouts use the default grid; the others get a roomier one, so that fewer builds
    // fail for lack of space.
    const Json metrics = gen.chance(50) ? Json(nullptr)
                                        : Json{{"homeScreenIconRows", 12}, {"homeScreenIconDockMaxCount", 8}};
    for (int round = 0; round < 4; ++round) {
      // The first round puts everything back where it is; the others rearrange the same layout.
      const Json arrangement = round == 0 ? identity_arrangement(current) : gen.make_arrangement(current);
      const auto result = build(current, arrangement, metrics);
      // A refusal is a valid outcome here, whatever its reason; the promise tested is about the
      // targets that are returned.
      if (!result) {
        ++refused;
        continue;
      }
      ++built;
      std::set<std::string> removed;
      if (arrangement.contains("removed")) {
        for (const Json& entry : arrangement["removed"]) removed.insert(entry["ref"].get<std::string>());
      }
      const Array& target = result->target.containers;
      ASSERT_EQ(target.size(), arrangement["pages"].size() + 1) << "seed " << seed;
      // Removed paths are positions in the current layout, so they are skipped on that side only.
      // In the target, the same path may belong to another item.
      EXPECT_EQ(item_counts(target, {}), item_counts(current, removed))
          << "seed " << seed << " round " << round << "\n" << arrangement.dump();

      const auto again = MUST(build(current, arrangement, metrics));
      // Comparing the written bytes also catches a difference in the order of keys, which a
      // comparison by count would miss.
      EXPECT_EQ(MUST(plist::write_binary(Value(target))),
                MUST(plist::write_binary(Value(again.target.containers))));
      EXPECT_EQ(result->report.dump(), again.report.dump());
    }
  }
  // Both outcomes are exercised often.
  EXPECT_GT(built, 300);
  EXPECT_GT(refused, 300);
}

}  // namespace
}  // namespace zpk::arrange
