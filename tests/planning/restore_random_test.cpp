// Many generated snapshots and phones that changed since: every target that `restore_target`
// returns with the restore's own choices passes the preservation check with those choices, and
// a restore that the planner accepts neither places an item the phone still holds a second
// time nor duplicates or loses a widget's record: every widget with an identity carries the
// phone's record, every widget without one the snapshot's (nothing tells those apart).
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrange/layouts.h"
#include "planning/restore_plan.h"
#include "preserve/preservation.h"
#include "preserve/restore_target.h"
#include "snapshot/hashes.h"
#include "support/must.h"

namespace zpk::planning {
namespace {

using namespace zpk::testing;
using preserve::IdentitySet;

// Builds one random snapshot and the phone it later became. Call make_snapshot first and
// make_current once after it: both draw from the same rng and update installed, and the second
// collects items in returned, which it moves out but doesn't clear.
struct Generator {
  std::mt19937 rng;
  // Shared by all kinds of item, so an identity made by fresh is not handed out twice, even
  // between the snapshot and the later phone.
  int next_id = 0;
  IdentitySet installed;

  explicit Generator(unsigned seed) : rng(seed) {}

  // Gives 0 to n - 1. n must be above 0 because it is the divisor.
  int below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  std::string fresh(const char* kind) { return std::string(kind) + std::to_string(next_id++); }
  // Only four addresses, so unrelated web clips often share one and compete as replacements.
  std::string url() { return "https://site" + std::to_string(below(4)) + ".example/"; }

  Value new_app() {
    const std::string id = "com.example." + fresh("app");
    installed.insert(id);
    return app(id, chance(60) ? "App " + id : "");
  }
  // One in ten has no identity. Two owners and two kinds make equal replacement keys common.
  Value new_widget(const std::string& size) {
    return widget(chance(90) ? fresh("widget.") : "", size, "com.example.owner" + std::to_string(below(2)),
                  "Kind" + std::to_string(below(2)));
  }

  // Out of 100: 50 apps, 15 web clips, 3 clips without an address and 6 of one shared app. The
  // other 26 are apps inside a folder, but 16 widgets and 10 unknown items on a page.
  Value leaf(bool page_level) {
    const int roll = below(100);
    if (roll < 50) return new_app();
    if (roll < 65) return web_clip(fresh("clip."), url(), chance(50) ? "Clip" : "");
    if (roll < 68) return item_of({{"displayIdentifier", Value(fresh("bare."))}, {"bundleIdentifier", Value("b")},
                                   {"iconLists", Value(Array{})}});
    // The same identity can turn up several times in one layout. It is not marked installed here;
    // the test decides that for each seed.
    if (roll < 74) return app("com.example.shared");
    if (!page_level) return new_app();
    if (roll < 90) return new_widget(chance(60) ? "small" : "medium");
    return unknown_item(chance(85) ? fresh("unknown.") : "");
  }

  Value make_folder(int depth) {
    Array pages;
    for (int p = 0, n = 1 + below(2); p < n; ++p) {
      Array items;
      // Only a folder at depth 0 may hold another folder, so nesting stops at two levels.
      for (int i = 0, m = below(4); i < m; ++i) items.push_back(depth == 0 && chance(5) ? make_folder(1) : leaf(false));
      pages.emplace_back(std::move(items));
    }
    return folder("F" + std::to_string(next_id++), std::move(pages));
  }

  snapshot::Layout make_snapshot() {
    snapshot::Layout l;
    Array dock;
    for (int i = 0, n = below(4); i < n; ++i) dock.push_back(new_app());
    l.containers.emplace_back(std::move(dock));
    // At least one page beside the dock, which make_current needs when it picks a page for
    // returned items.
    for (int p = 0, n = 1 + below(3); p < n; ++p) {
      Array items;
      for (int i = 0, m = below(9); i < m; ++i) items.push_back(chance(12) ? make_folder(0) : leaf(true));
      l.containers.emplace_back(std::move(items));
    }
    return l;
  }

  // What came back after an item was deleted: the same web address or widget under a new
  // identity, now and then.
  std::vector<Value> returned;

  // The phone some time later: items deleted, moved to the App Library, re-added, duplicated,
  // resized, reordered, and new ones added.
  void change(Array& items, bool page_level) {
    Array out;
    for (Value& item : items) {
      Dict* d = item.as_dict();
      // Folders are changed inside but not removed themselves, so one may end up empty.
      if (d && snapshot::is_folder(*d)) {
        if (Value* lists = d->find("iconLists"); lists && lists->as_array()) {
          for (Value& page : *lists->as_array()) {
            if (page.as_array()) change(*page.as_array(), false);
          }
        }
        out.push_back(std::move(item));
        continue;
      }
      const auto kind = snapshot::classify(item);
      if (chance(12)) {
        // The app leaves the layout but stays in installed, which is what tells the App Library
        // from a deletion.
        if (kind == snapshot::ItemKind::App && chance(50)) continue;  // in the App Library
        if (kind == snapshot::ItemKind::App) {
          installed.erase(preserve::item_identity(item));  // deleted
        } else if (kind == snapshot::ItemKind::WebClip && d->find("webClipURL") && chance(60)) {
          returned.push_back(web_clip(fresh("clip."), *d->find("webClipURL")->as_string()));
        } else if (kind == snapshot::ItemKind::Widget && chance(60)) {
          // Only the identity changes; size, owner and kind stay, so the copy can take the old
          // widget's place.
          Dict again = *d;
          again.set("displayIdentifier", fresh("widget."));
          returned.emplace_back(std::move(again));
        }
        continue;
      }
      if (kind == snapshot::ItemKind::Widget && chance(4)) {
        d->set("gridSize", *d->find("gridSize")->as_string() == "small" ? "medium" : "small");
      }
      // The copy has to be made before the next line moves the item away.
      if (chance(2)) out.push_back(item);  // twice on the phone
      out.push_back(std::move(item));
    }
    if (chance(15)) out.push_back(new_app());
    if (page_level && chance(5)) out.push_back(new_widget("small"));
    if (chance(2)) out.push_back(item_of({{"webClipURL", Value(url())}}));  // no identity
    if (chance(30)) std::shuffle(out.begin(), out.end(), rng);
    items = std::move(out);
  }

  snapshot::Layout make_current(const snapshot::Layout& s) {
    snapshot::Layout c = s;
    // The dock, container 0, is changed with page_level off and so gets no new widgets.
    for (std::size_t p = 0; p < c.containers.size(); ++p) change(*c.containers[p].as_array(), p != 0);
    // Runs after the changes above, so that returned items are not changed again. With three
    // containers, below(2) picks container 1 or 2, not the dock; the + 1 on the page size allows a
    // place at the very end.
    for (Value& item : returned) {
      Array& page = *c.containers[1 + below(static_cast<int>(c.containers.size()) - 1)].as_array();
      page.insert(page.begin() + below(static_cast<int>(page.size()) + 1), std::move(item));
    }
    if (chance(20)) c.containers.emplace_back(Array{new_app()});
    return c;
  }
};

enum class Identified { Yes, No };

// The records, by hash, of the widgets with an identity or of those without one.
std::map<std::string, int> widget_records(const Array& containers, Identified identified) {
  // Counts per hash, so a record that is doubled or lost shows up as well as a changed one.
  std::map<std::string, int> out;
  for (const Value* leaf : preserve::leaves(containers)) {
    if (snapshot::classify(*leaf) != snapshot::ItemKind::Widget) continue;
    // Skips the other group: with Yes an empty identity gives true == true, with No a present one
    // gives false == false.
    if (preserve::item_identity(*leaf).empty() == (identified == Identified::Yes)) continue;
    ++out[MUST(snapshot::canonical_hash(*leaf))];
  }
  return out;
}

TEST(RestoreRandomTest, TargetsKeepEveryItemOnce) {
  int targets = 0, previews = 0, refused = 0;
  for (unsigned seed = 1; seed <= 1500; ++seed) {
    Generator gen(seed);
    const snapshot::Layout s = gen.make_snapshot();
    const snapshot::Layout c = gen.make_current(s);
    // A quarter of the seeds get a small grid of 2 x 4 cells on 3 pages, 24 in all, so that
    // running out of room is tested too.
    const preserve::PageGrid grid = gen.chance(25) ? preserve::PageGrid{2, 4, 3} : preserve::PageGrid{};
    if (gen.chance(60)) gen.installed.insert("com.example.shared");

    const auto choices = restore_choices(s, c, gen.installed, grid);
    if (!choices) {
      ++refused;
      continue;
    }
    const auto target = preserve::restore_target(s, c, *choices, grid);
    if (!target) {
      ++refused;
      continue;
    }
    ++targets;
    const auto kept = preserve::check_preservation(c.containers, target->containers, choices->to_library,
                                                   choices->return_to_home_screen);
    EXPECT_TRUE(kept.has_value()) << "seed " << seed << ": " << failure(kept).message;

    // The planner may still refuse a target built above. Such seeds count neither as previews nor
    // as refused, and the checks below apply only to accepted restores.
    const auto preview = preview_restore(s, c, gen.installed, grid);
    if (!preview) continue;
    ++previews;
    const IdentitySet on_phone = [&] {
      IdentitySet ids;
      for (const Value* leaf : preserve::leaves(c.containers)) ids.insert(preserve::item_identity(*leaf));
      return ids;
    }();
    for (const std::string& id : choices->return_to_home_screen) {
      EXPECT_FALSE(on_phone.contains(id)) << "seed " << seed << ": " << id << " returned while on the phone";
    }
    EXPECT_EQ(widget_records(target->containers, Identified::Yes),
              widget_records(c.containers, Identified::Yes))
        << "seed " << seed;
    EXPECT_EQ(widget_records(target->containers, Identified::No),
              widget_records(s.containers, Identified::No))
        << "seed " << seed;
  }
  // Each seed ends up in targets or in refused, 1500 together. The minimums keep the test from
  // passing merely because nearly everything was refused or nothing was.
  EXPECT_GT(targets, 300);
  EXPECT_GT(previews, 300);
  EXPECT_GT(refused, 300);
}

}  // namespace
}  // namespace zpk::planning
