/*
 * Checks how a restore is planned: which items of a snapshot go back, which are replaced or left
 * out, and where items new on the phone end up. Most tests build a snapshot layout and a current
 * phone layout in memory and hand both to preview_restore with the installed apps and a page grid;
 * the result carries the plan, its hashes and the labels shown to the user. Smaller tests cover
 * the helpers for replacement keys, labels, grid metrics and surplus identities. The plan_restore
 * tests at the end go through folders on disk, where the current snapshot also supplies the app
 * inventory and the grid.
 */
#include "planning/restore_plan.h"

#include <gtest/gtest.h>

#include "arrange/layouts.h"
#include "planning/snapshot_folders.h"
#include "snapshot/hashes.h"
#include "support/must.h"

namespace zpk::planning {
namespace {

using namespace zpk::testing;
using preserve::IdentitySet;
using preserve::PageGrid;
using preserve::RestoreChoices;

// The default grid, used where running out of room is not the point of the test.
const PageGrid kGrid;

Value bare_clip(const std::string& id) {
  // A web clip SpringBoard lists without an address or clip identifier.
  return item_of({{"bundleIdentifier", Value("com.example.bare")}, {"displayIdentifier", Value(id)},
                  {"iconLists", Value(Array{})}});
}

// The count covers web clips and widgets only; new apps that don't fit go to the App Library and
// are not part of n.
std::string full_pages_message(int n) {
  return "This snapshot can't be restored: all Home Screen pages would be full, with no room for " +
         std::to_string(n) +
         " web shortcut(s) or widget(s) added since it was saved. Delete a few items on your iPhone, "
         "then try again.";
}

const std::string kAmbiguous =
    "This snapshot can't be restored: an item on your iPhone now appears twice or has no "
    "identifier, so Cobbleton can't safely tell it apart.";

TEST(PreviewRestoreTest, ASnapshotEqualToThePhoneChangesNothing) {
  const snapshot::Layout s{standard_layout()};
  const RestorePreview preview = MUST(preview_restore(s, s, {"com.apple.mobilesafari"}, kGrid));
  EXPECT_EQ(std::get<RestoreDetail>(preview.plan.detail).choices, RestoreChoices());
  EXPECT_EQ(preview.plan.target_hash, preview.plan.baseline_hash);
  EXPECT_EQ(preview.plan.baseline_hash, MUST(snapshot::state_hash(s.containers)));
  EXPECT_EQ(preview.positions, Json::array());
  EXPECT_TRUE(preview.return_labels.empty() && preview.left_out_labels.empty() &&
              preview.added_at_end_labels.empty() && preview.replaced_labels.empty() &&
              preview.to_library_labels.empty());
}

// The installed set decides what happens to apps missing from the phone's layout: lib is in it and
// returns, gone is not and is left out.
TEST(PreviewRestoreTest, DecidesAboutGoneNewAndReplacedItems) {
  // Since the snapshot: "gone" was deleted, "lib" moved to the App Library, the web clip
  // "old.clip" was removed and added again twice as "new.clip" and "second.clip" with its
  // address, "bare.clip" (no address) was removed, and "new.app" and "other.clip" are new.
  const snapshot::Layout s = layout({
      page({app("a", "A")}),
      page({app("gone"), app("lib", "Library app"), web_clip("old.clip", "https://u.example/", "News"),
            bare_clip("bare.clip")}),
  });
  const snapshot::Layout c = layout({
      page({app("a", "A")}),
      page({web_clip("new.clip", "https://u.example/", "News again"), app("new.app", "New"),
            web_clip("second.clip", "https://u.example/"), web_clip("other.clip", "https://v.example/", "Other")}),
  });
  const RestorePreview preview = MUST(preview_restore(s, c, {"a", "lib", "new.app"}, kGrid));
  RestoreChoices expected;
  // Listed in the phone's order. second.clip has the address of old.clip too, but new.clip comes
  // first and takes that place, so second.clip counts as new.
  expected.added_at_end = {"new.app", "second.clip", "other.clip"};
  // bare.clip has no address that could tie it to a clip on the phone, so it returns under its own
  // identity.
  expected.return_to_home_screen = {"bare.clip", "lib"};
  expected.left_out = {"gone"};
  expected.replaced = {{"old.clip", "new.clip"}};
  EXPECT_EQ(std::get<RestoreDetail>(preview.plan.detail).choices, expected);

  // The page follows the snapshot's order: gone drops out, lib leads, new.clip stands where
  // old.clip was, bare.clip follows, and the three new items are appended.
  const Array target = containers({
      page({app("a", "A")}),
      page({app("lib", "Library app"), web_clip("new.clip", "https://u.example/", "News again"),
            bare_clip("bare.clip"), app("new.app", "New"), web_clip("second.clip", "https://u.example/"),
            web_clip("other.clip", "https://v.example/", "Other")}),
  });
  EXPECT_EQ(preview.plan.target_hash, MUST(snapshot::state_hash(target)));
  // The labels follow the order of the identities, bare.clip before lib, not the order on the
  // page.
  EXPECT_EQ(preview.return_labels, (std::vector<std::string>{"A Home Screen shortcut", "Library app"}));
  EXPECT_EQ(preview.left_out_labels, (std::vector<std::string>{"A Home Screen shortcut"}));
  EXPECT_EQ(preview.added_at_end_labels, (std::vector<std::string>{"New", "A Home Screen shortcut", "Other"}));
  // A replacement is named by the phone's item, "News again", not by the snapshot's title "News".
  EXPECT_EQ(preview.replaced_labels, (std::vector<std::string>{"News again"}));
  // The phone's page has four items and the target's six, and each of the six places gets a
  // different item or was empty. The dock is unchanged and adds none.
  EXPECT_EQ(preview.positions.size(), 6u);
  // "before" and "after" are points in time, not neighbours: at container 1, index 0 the phone now
  // shows "News again" and will show "Library app".
  EXPECT_EQ(preview.positions[0], json(R"({"after": "Library app", "before": "News again", "container": 1, "index": 0})"));
  EXPECT_EQ(preview.layouts["current"]["dock"].size(), 1u);
  // "pages" leaves out the dock, so its entry 0 is the layout's container 1.
  EXPECT_EQ(preview.layouts["target"]["pages"][0].size(), 6u);
}

TEST(PreviewRestoreTest, NewItemsThatDoNotFit) {
  // Rows, columns and pages: 6 x 4 x 1 gives 24 cells in all, which the 24 apps of the full layout
  // use up.
  const PageGrid one_page{6, 4, 1};
  const snapshot::Layout full = layout({page({}), apps_page("s", 24)});
  // Copies the full layout and puts the new items on a second page of the phone. The one-page grid
  // leaves the target no such page.
  auto with_new = [&](std::initializer_list<Value> items) {
    snapshot::Layout c = full;
    c.containers.push_back(page(items));
    return c;
  };
  // Widgets and web clips have nowhere to go; installed apps go to the App Library uncounted.
  EXPECT_EQ(failure(preview_restore(full, with_new({widget("new.widget", "small")}), {}, one_page)),
            AppError("CONFLICT", full_pages_message(1)));
  // Three new items but a count of 2: the installed app can move to the App Library, while the
  // widget and the web clip can't.
  EXPECT_EQ(failure(preview_restore(full, with_new({widget("w1", "small"), app("new.app"),
                                                    web_clip("c1", "https://c.example/")}),
                                    {"new.app"}, one_page)),
            AppError("CONFLICT", full_pages_message(2)));

  // One cell left: the web clip takes it on the second try, the installed app goes to the
  // App Library.
  const snapshot::Layout s = layout({page({}), apps_page("s", 23)});
  snapshot::Layout c = s;
  // The app is listed before the web clip, so filling the free cell in plain order would give it
  // to the app. The clip must win because it has no other place to go.
  c.containers[1].as_array()->push_back(app("new.app", "New"));
  c.containers[1].as_array()->push_back(web_clip("new.clip", "https://n.example/"));
  const RestorePreview preview = MUST(preview_restore(s, c, {"new.app"}, one_page));
  const RestoreChoices& choices = std::get<RestoreDetail>(preview.plan.detail).choices;
  EXPECT_EQ(choices.added_at_end, (std::vector<std::string>{"new.clip"}));
  EXPECT_EQ(choices.to_library, (IdentitySet{"new.app"}));
  EXPECT_EQ(preview.to_library_labels, (std::vector<std::string>{"New"}));
}

TEST(PreviewRestoreTest, RefusesWhatItCannotRestoreSafely) {
  // Belongs to the case with x, y, x in the snapshot and x, y on the phone: nothing is extra, and
  // one of the two x is missing.
  const std::string differs_missing =
      "Items differ between baseline and current layout (0 item(s) on the phone now that weren't "
      "in that snapshot, 1 missing).";
  struct Case {
    const char* what;
    snapshot::Layout s, c;
    IdentitySet installed;
    std::string message;
  };
  // Each case is refused for one reason. The widget keeps its identity "w" and changes only its
  // size, so it is the same item with a different footprint, not a replacement.
  const Case cases[] = {
      {"a new item with no identity", layout({page({}), page({app("a")})}),
       layout({page({}), page({app("a"), item_of({{"webClipURL", Value("https://z.example/")}})})}), {}, kAmbiguous},
      {"a web clip duplicated on the phone", layout({page({}), page({web_clip("k", "https://k.example/")})}),
       layout({page({}), page({web_clip("k", "https://k.example/"), web_clip("k", "https://k.example/")})}), {},
       kAmbiguous},
      {"an app twice in the snapshot, once on the phone", layout({page({}), page({app("x"), app("y"), app("x")})}),
       layout({page({}), page({app("x"), app("y")})}), {"x", "y"}, differs_missing},
      {"a widget that changed size", layout({page({}), page({widget("w", "small")})}),
       layout({page({}), page({widget("w", "medium")})}), {},
       "A widget changed size since this snapshot was saved, so it can't go back where it was. Restore a "
       "newer snapshot, or change the widget back to its old size first."},
  };
  for (const Case& c : cases) {
    // Here c.s is the snapshot and c.c the phone; the description is printed so that a failure
    // names its case.
    EXPECT_EQ(failure(preview_restore(c.s, c.c, c.installed, kGrid)), AppError("CONFLICT", c.message)) << c.what;
  }
}

// A missing identity alone doesn't make a restore fail: the new web clip without one is refused
// above, but widgets without one are accepted here and end up in the snapshot's order.
TEST(PreviewRestoreTest, UnidentifiedWidgetsGoBackAsTheSnapshotHasThem) {
  const Value small_a = widget("", "small", "com.example.a");
  const Value small_b = widget("", "small", "com.example.b");
  const Value medium_a = widget("", "medium", "com.example.a");
  const Value medium_b = widget("", "medium", "com.example.b");
  struct Case {
    const char* what;
    snapshot::Layout s, c;
    std::size_t positions;
  };
  // The last number is how many places change: a swap of two widgets changes both, and widgets
  // already in the snapshot's order change none.
  const Case cases[] = {
      {"two small ones swapped", layout({page({}), page({small_a, small_b})}),
       layout({page({}), page({small_b, small_a})}), 2},
      {"a medium and a small one swapped",
       layout({page({}), page({medium_a, small_b}), page({app("x")})}),
       layout({page({}), page({small_b, medium_a}), page({app("x")})}), 2},
      {"two medium ones as they were", layout({page({}), page({medium_a, medium_b})}),
       layout({page({}), page({medium_a, medium_b})}), 0},
  };
  for (const Case& c : cases) {
    const Result<RestorePreview> preview = preview_restore(c.s, c.c, {"x"}, kGrid);
    // ASSERT rather than EXPECT, since the next lines read the value, which is absent after a
    // failure.
    ASSERT_TRUE(preview.has_value()) << c.what << ": " << preview.error().message;
    EXPECT_EQ(preview->plan.target_hash, MUST(snapshot::state_hash(c.s.containers))) << c.what;
    EXPECT_EQ(preview->positions.size(), c.positions) << c.what;
  }
}

TEST(RestoreChoicesTest, ReplacesEachGoneItemOnceInWalkOrder) {
  // Two gone widgets of one kind and size; the new ones take their places in order; a widget of
  // another size matches neither.
  const snapshot::Layout s = layout({page({}), page({widget("old1", "small"), widget("old2", "small")})});
  // new2 stands before new1 on purpose. Pairing by position gives old1 to new2 and old2 to new1,
  // while pairing by name order would give the reverse.
  const snapshot::Layout c = layout({page({}), page({widget("new2", "small"), widget("new1", "small"),
                                                     widget("new3", "medium")})});
  const RestoreChoices choices = MUST(restore_choices(s, c, {}, kGrid));
  EXPECT_EQ(choices.replaced, (std::map<std::string, std::string>{{"old1", "new2"}, {"old2", "new1"}}));
  EXPECT_EQ(choices.added_at_end, (std::vector<std::string>{"new3"}));
  EXPECT_TRUE(choices.left_out.empty());
}

TEST(ReplacementKeysTest, TieWebClipsByAddressAndWidgetsByKindAndSize) {
  Dict stack = *widget("stack", "medium", "com.example.own", "Own").as_dict();
  // The elements cover three outcomes: a widget adds a key, while a plain string and an item with
  // only a container identifier add none.
  stack.set("elements", Value(Array{widget("", "small", "com.example.e1", "E1"), Value("x"),
                                    item_of({{"containerBundleIdentifier", Value("com.example.e2")}})}));
  struct Case {
    Value item;
    IdentitySet keys;
  };
  // A widget key is "widget:", size, owner and kind. The size is that of the outer item: the small
  // E1 inside the medium stack gives "medium", and the large E inside an item without a size gives
  // an empty part between two colons. An empty address gives no key.
  const Case cases[] = {
      {web_clip("c", "https://u.example/"), {"url:https://u.example/"}},
      {web_clip("c", ""), {}},
      {Value(stack), {"widget:medium:com.example.own:Own", "widget:medium:com.example.e1:E1"}},
      {item_of({{"elementType", Value("widget")}, {"elements", Value(Array{widget("", "large", "com.example.e", "E")})}}),
       {"widget::com.example.e:E"}},
      {app("a"), {}},
      {Value("string"), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(replacement_keys(c.item), c.keys);
}

TEST(LabelsTest, NameItemsForTheUser) {
  // Besides the ordinary items this has a stack whose elements are not an array, a display name
  // that is a number, and one identity used twice with different names.
  const snapshot::Layout l = layout({page({}), page({
      app("named", "Named"), app("unnamed"), web_clip("clip", "https://c.example/"),
      widget("w", "small"), item_of({{"displayIdentifier", Value("stack")}, {"elements", Value(5)}, {"gridSize", Value("small")}}),
      item_of({{"bundleIdentifier", Value("odd")}, {"displayName", Value(3)}}),
      app("dup", "First"), app("dup", "Second"), app("installed.unnamed")})});
  struct Case {
    const char* id;
    const char* item_label;
    const char* snapshot_label;
  };
  // A usable name wins in both columns. Without one, item_label falls back to the kind of item or
  // its identifier, as for "odd" with its numeric name. For "dup" the first of the two names
  // counts, and "absent" is not in the layout at all.
  const Case cases[] = {
      {"named", "Named", "Named"},
      {"unnamed", "unnamed", "A Home Screen shortcut"},
      {"clip", "A Home Screen shortcut", "A Home Screen shortcut"},
      {"w", "A widget", "A Home Screen shortcut"},
      {"stack", "A Smart Stack", "A Home Screen shortcut"},
      {"odd", "odd", "A Home Screen shortcut"},
      {"dup", "First", "First"},
      {"installed.unnamed", "installed.unnamed", "installed.unnamed"},
      {"absent", "An item", "A Home Screen shortcut"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(item_label(l, c.id), c.item_label) << c.id;
    // Only "installed.unnamed" is passed as installed, so it alone may show its raw identifier;
    // other nameless items get the generic text, even the widget and the stack.
    EXPECT_EQ(snapshot_item_label(l, {"installed.unnamed"}, c.id), c.snapshot_label) << c.id;
  }
}

TEST(ReadPageGridTest, ReadsTheMetricsWithDefaults) {
  EXPECT_EQ(read_page_grid(Json(nullptr)), (PageGrid{6, 4, 15}));
  EXPECT_EQ(read_page_grid(json(R"({"metrics": null})")), (PageGrid{6, 4, 15}));
  // The string "5" is read as a number, 3 is taken as it is, and 0 columns is not usable, so the
  // default of 4 stands.
  EXPECT_EQ(read_page_grid(json(R"({"metrics": {"homeScreenIconRows": "5", "homeScreenIconMaxPages": 3,
                                                "homeScreenIconColumns": 0}})")),
            (PageGrid{5, 4, 3}));
}

TEST(SurplusIdentitiesTest, CountsRarerIdentitiesToo) {
  const snapshot::Layout a = layout({page({app("x")}), page({app("y")})});
  const snapshot::Layout b = layout({page({app("x"), app("x")}), page({app("z"), item_of({{"n", Value(1)}})})});
  // The result is what the second layout holds more of than the first, in sorted order. x counts
  // because it is there twice against once, and the empty string stands for the item without an
  // identity.
  EXPECT_EQ(surplus_identities(a, b), (std::vector<std::string>{"", "x", "z"}));
  // The other way round x is not listed, since this side has fewer of it; only y is left.
  EXPECT_EQ(surplus_identities(b, a), (std::vector<std::string>{"y"}));
}

TEST(PlanRestoreTest, ReadsBothSnapshotsAndFillsThePlan) {
  SnapshotFolders folders;
  const Array old_layout = containers({page({app("a")}), page({app("b"), app("gone")})});
  const Array now_layout = containers({page({app("a")}), page({app("b"), app("new")})});
  // Written without an inventory, since only the current snapshot needs one. Its 50 pages would
  // show up in the plan if the grid were taken from the wrong folder.
  const std::string restored = folders.write(old_layout, std::nullopt,
                                             {{"deviceRef", kDeviceRef}, {"metrics", {{"homeScreenIconMaxPages", 50}}}});
  // The inventory lacks "gone", which is why that app is left out rather than returned.
  const std::string current = folders.write(now_layout, user_apps({"a", "b", "new"}),
                                            {{"deviceRef", kDeviceRef}, {"metrics", {{"homeScreenIconRows", 5}}}});
  const RestorePreview preview = MUST(plan_restore(restored, current));
  EXPECT_EQ(preview.plan.device_reference, kDeviceRef);
  // The plan's main folder and baseline are the current state; the folder being restored is kept
  // in the detail.
  EXPECT_EQ(preview.plan.snapshot_dir, current);
  EXPECT_EQ(preview.plan.baseline_hash, MUST(snapshot::state_hash(now_layout)));
  const RestoreDetail& detail = std::get<RestoreDetail>(preview.plan.detail);
  EXPECT_EQ(detail.restore_snapshot_dir, restored);
  EXPECT_EQ(detail.metrics, (PageGrid{5, 4, 15}));  // the fresh read's grid
  EXPECT_EQ(detail.choices.left_out, (IdentitySet{"gone"}));
  EXPECT_EQ(detail.choices.added_at_end, (std::vector<std::string>{"new"}));
}

TEST(PlanRestoreTest, RefusesInTheOrderOfItsSteps) {
  SnapshotFolders folders;
  const Array l = containers({page({}), page({app("a")})});
  const std::string good = folders.write(l, user_apps({"a"}));
  // The folder still lies under the usual device's path, so only the reference in its metadata
  // tells the devices apart.
  const std::string other_device = folders.write(l, user_apps({"a"}), {{"deviceRef", "dev-ffffffffffff"}});
  // Passing metadata replaces the whole default, so this folder has no "deviceRef" member.
  const std::string no_device = folders.write(l, user_apps({"a"}), {{"metrics", nullptr}});
  const std::string no_inventory = folders.write(l, std::nullopt);
  const std::string outside = (folders.root.path / "..").string();
  struct Case {
    const char* what;
    std::string snapshot, current;
    AppError error;
  };
  // Several cases carry a second fault that a later step would report. For example, other_device
  // with no_inventory has both a device mismatch and no inventory, and the mismatch must be
  // reported.
  const Case cases[] = {
      {"the restored snapshot is read first", outside, no_inventory,
       AppError("CONFLICT", "Path is outside the app's data folder")},
      {"then the current one", good, outside, AppError("CONFLICT", "Path is outside the app's data folder")},
      {"the restored snapshot's device reference", no_device, other_device,
       AppError("SNAPSHOT_FAILED", "The snapshot has no device reference")},
      {"the current device reference", good, no_device,
       AppError("SNAPSHOT_FAILED", "The snapshot has no device reference")},
      {"two devices", other_device, no_inventory, AppError("CONFLICT", "Snapshots are from different devices")},
      {"no inventory", good, no_inventory,
       AppError("CONFLICT", "Current snapshot has no app inventory; cannot check which apps are installed")},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(plan_restore(c.snapshot, c.current)), c.error) << c.what;
  // The same good folder in both roles must succeed, which shows that the refusals above come from
  // the faults put in.
  MUST(plan_restore(good, good));
}

}  // namespace
}  // namespace zpk::planning
