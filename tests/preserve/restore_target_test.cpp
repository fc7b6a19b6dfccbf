/*
 * Checks how a saved Home Screen layout is turned into one that can be applied to the phone as it
 * is now. restore_target first validates the user's choices, then requires that they account for
 * each difference in items, and builds the snapshot's arrangement with records from the phone. The
 * later tests take its building blocks one at a time: remove_items, with_current_records,
 * place_at_end, grid_fits and adjust_count. Layouts are compared as whole property lists, so a
 * wrong record fails a test as surely as a wrong position.
 */
#include "preserve/restore_target.h"

#include <functional>

#include <gtest/gtest.h>

#include "arrange/layouts.h"
#include "support/must.h"

namespace zpk::preserve {
namespace {

using namespace zpk::testing;

const PageGrid kGrid;

// The snapshot: Dock [a]; page 1 [b, web clip "old.clip", gone, small widget w]; page 2 [x].
// The phone: Dock [a]; page 1 [b, web clip "new.clip" of the same address, w, new.app]; page 2 [x].
snapshot::Layout snapshot_layout() {
  return layout({page({app("a")}),
                 page({app("b"), web_clip("old.clip", "https://u.example/"), app("gone"),
                       widget("w", "small")}),
                 page({app("x")})});
}
snapshot::Layout current_layout() {
  return layout({page({app("a")}),
                 page({app("b"), web_clip("new.clip", "https://u.example/"), widget("w", "small"),
                       app("new.app")}),
                 page({app("x")})});
}

// These choices settle each difference between the two layouts above: "gone" is dropped, the old
// web clip gives way to the new one, and "new.app" goes to the end. The refusal cases each start
// from this set and spoil it.
RestoreChoices sound_choices() {
  RestoreChoices c;
  c.left_out = {"gone"};
  c.replaced = {{"old.clip", "new.clip"}};
  c.added_at_end = {"new.app"};
  return c;
}

TEST(RestoreTargetTest, RefusesChoicesInTheOrderOfItsChecks) {
  const std::string only_gone = "Only items no longer on the phone can be left out of a restore";
  const std::string both = "A restore item is both left out and replaced";
  const std::string no_match = "A replaced web shortcut doesn't match the snapshot";
  const std::string at_end = "An item placed at the end is already in the snapshot";
  struct Case {
    const char* what;
    std::function<void(RestoreChoices&)> change;
    std::string message;
  };
  // A choice can break several rules at once, so the expected message also fixes which check comes
  // first. "gone" both left out and replaced passes the check for items still on the phone and
  // fails as a double choice. "never.there" passes both of those and fails because the snapshot
  // lacks it. The counts come last: with no choices, "new.clip" and "new.app" are new on the phone
  // while "old.clip" and "gone" are missing, hence 2 and 2.
  const Case cases[] = {
      {"left out but on the phone", [](RestoreChoices& c) { c.left_out.insert("a"); }, only_gone},
      {"empty identity left out", [](RestoreChoices& c) { c.left_out.insert(""); }, only_gone},
      {"replaced but on the phone", [](RestoreChoices& c) { c.replaced["b"] = "new.app"; }, only_gone},
      {"replaced and returned",
       [](RestoreChoices& c) { c.replaced["gone"] = "x"; c.left_out.clear(); c.return_to_home_screen = {"gone"}; },
       only_gone},
      {"left out before replaced checks", [](RestoreChoices& c) { c.replaced["gone"] = "new.app"; }, both},
      {"replaces what the snapshot lacks", [](RestoreChoices& c) { c.replaced["never.there"] = "new.clip"; }, no_match},
      {"replaced by a snapshot item", [](RestoreChoices& c) { c.replaced = {{"old.clip", "x"}}; }, no_match},
      {"empty identity at the end", [](RestoreChoices& c) { c.added_at_end.push_back(""); }, at_end},
      {"snapshot item at the end", [](RestoreChoices& c) { c.added_at_end.push_back("b"); }, at_end},
      {"at the end and in the App Library", [](RestoreChoices& c) { c.to_library.insert("new.app"); }, at_end},
      {"a new app neither placed nor sent away", [](RestoreChoices& c) { c.added_at_end.clear(); },
       "Items differ between baseline and current layout (1 item(s) on the phone now that weren't in "
       "that snapshot, 0 missing)."},
      {"a gone app neither left out nor returned", [](RestoreChoices& c) { c.left_out.clear(); },
       "Items differ between baseline and current layout (0 item(s) on the phone now that weren't in "
       "that snapshot, 1 missing)."},
      {"no choices at all", [](RestoreChoices& c) { c = RestoreChoices(); },
       "Items differ between baseline and current layout (2 item(s) on the phone now that weren't in "
       "that snapshot, 2 missing)."},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh set, so one change can't leak into the next.
    RestoreChoices choices = sound_choices();
    c.change(choices);
    const auto result = restore_target(snapshot_layout(), current_layout(), choices, kGrid);
    EXPECT_EQ(failure(result), AppError("CONFLICT", c.message)) << c.what;
  }
}

TEST(RestoreTargetTest, BuildsTheSnapshotArrangementWithThePhonesRecords) {
  const snapshot::Layout target =
      MUST(restore_target(snapshot_layout(), current_layout(), sound_choices(), kGrid));
  // With "gone" removed the widget moves up from slot 3 to slot 2. The web clip keeps its old slot
  // but carries the phone's record, and "new.app" follows x on the last page.
  const Array expected = containers({page({app("a")}),
                                     page({app("b"), web_clip("new.clip", "https://u.example/"),
                                           widget("w", "small")}),
                                     page({app("x"), app("new.app")})});
  EXPECT_TRUE(plist::identical(Value(target.containers), Value(expected)));
}

TEST(RestoreTargetTest, AWidgetThatChangedSizeCannotGoBack) {
  // Slot 2 of page 1 holds widget w. Its identity stays the same, so the item counts still agree
  // and the size is the sole reason to refuse.
  snapshot::Layout current = current_layout();
  (*current.containers[1].as_array())[2] = widget("w", "medium");
  EXPECT_EQ(failure(restore_target(snapshot_layout(), current, sound_choices(), kGrid)),
            AppError("CONFLICT",
                     "A widget changed size since this snapshot was saved, so it can't go back where "
                     "it was. Restore a newer snapshot, or change the widget back to its old size first."));
}

TEST(RestoreTargetTest, WidgetsWithoutAnIdentityKeepTheSnapshotsRecords) {
  // Widgets without identifiers all have the empty identity, which names none of them: each
  // stays as the snapshot has it, wherever the phone shows it now.
  const Value medium = widget("", "medium", "com.example.news", "Headlines");
  const Value small = widget("", "small", "com.example.weather", "Forecast");
  const Value other_medium = widget("", "medium", "com.example.stocks", "Quotes");
  struct Case {
    const char* what;
    Array snapshot, phone;
  };
  // The widgets differ in size, order or container between the two sides. Matching them by the
  // empty identity would mix up their records or report a size change that never happened.
  const Case cases[] = {
      {"a medium and a small one, swapped on the phone",
       containers({page({app("a")}), page({medium, small, app("b")})}),
       containers({page({app("a")}), page({small, medium, app("b")})})},
      {"two medium ones, as they were", containers({page({}), page({medium, other_medium})}),
       containers({page({}), page({medium, other_medium})})},
      {"one moved into a folder",
       containers({page({}), page({medium, folder("F", {page({small})})})}),
       containers({page({small}), page({medium, folder("F", {page({})})})})},
  };
  for (const Case& c : cases) {
    const snapshot::Layout s{c.snapshot};
    const snapshot::Layout now{c.phone};
    // Empty choices are enough, since items without an identity don't count as differences.
    const Result<snapshot::Layout> target = restore_target(s, now, {}, kGrid);
    ASSERT_TRUE(target.has_value()) << c.what << ": " << target.error().message;
    EXPECT_TRUE(plist::identical(Value(target->containers), Value(c.snapshot))) << c.what;
    EXPECT_TRUE(plist::identical(Value(with_current_records(s, now).containers), Value(c.snapshot)))
        << c.what;
  }
}

TEST(RestoreTargetTest, TakesTheVolatileKeysOfAppsAndWholeRecordsOfWidgets) {
  Dict snapshot_app = *app("b", "Old name").as_dict();
  snapshot_app.set("bundleVersion", "1");
  snapshot_app.set("extra", "kept");
  Dict phone_app = *app("b", "New name").as_dict();
  phone_app.remove("iconModDate");
  phone_app.set("bundleVersion", "2");
  Dict snapshot_widget = *widget("w", "small").as_dict();
  snapshot_widget.set("old", true);
  Dict phone_widget = *widget("w", "small").as_dict();
  phone_widget.set("new", true);
  // The phone has the widget in the Dock while the snapshot has it inside a folder, so its record
  // must be found by identity across the whole layout.
  const snapshot::Layout s = layout({page({}), page({Value(snapshot_app), folder("F", {page({Value(snapshot_widget)})})})});
  const snapshot::Layout c = layout({page({Value(phone_widget)}), page({Value(phone_app)})});

  const snapshot::Layout target = MUST(restore_target(s, c, {}, kGrid));
  // The app keeps the snapshot's name and its "extra" key; just the volatile keys follow the
  // phone. That works in both directions: bundleVersion becomes "2", and iconModDate goes because
  // the phone's record has none. The widget is replaced whole, so it has "new" and not "old".
  Dict expected_app = snapshot_app;
  expected_app.set("bundleVersion", "2");
  expected_app.remove("iconModDate");  // the last key moves into its place
  EXPECT_TRUE(plist::identical(
      Value(target.containers),
      Value(containers({page({}), page({Value(expected_app), folder("F", {page({Value(phone_widget)})})})}))));
}

TEST(RestoreTargetTest, AnAppInTheLibraryThatTheSnapshotHoldsStaysInPlace) {
  const snapshot::Layout s = layout({page({}), page({app("lib"), app("b")})});
  const snapshot::Layout c = layout({page({}), page({app("b"), app("lib")})});
  RestoreChoices choices;
  // The choice has no effect on an app the snapshot places: lib returns to slot 0 and is not taken
  // out.
  choices.to_library = {"lib"};
  const snapshot::Layout target = MUST(restore_target(s, c, choices, kGrid));
  EXPECT_TRUE(plist::identical(Value(target.containers), Value(s.containers)));
}

TEST(RestoreTargetTest, AnItemThatDoesNotFitIsRefused) {
  // 24 apps fill a page of 6 rows and 4 columns, so one more item needs another page.
  const snapshot::Layout s = layout({page({}), apps_page("s", 24)});
  snapshot::Layout c = s;
  c.containers[0].as_array()->push_back(app("new"));
  RestoreChoices choices;
  choices.added_at_end = {"new"};
  // The third number of the grid limits the pages. With 1 the new app has nowhere to go; with 2 it
  // opens a second page, which makes 3 containers including the Dock.
  EXPECT_EQ(failure(restore_target(s, c, choices, PageGrid{6, 4, 1})),
            AppError("CONFLICT", "There's no room on the Home Screen for the items added since this snapshot"));
  EXPECT_EQ(MUST(restore_target(s, c, choices, PageGrid{6, 4, 2})).containers.size(), 3u);
}

TEST(RemoveItemsTest, DropsItemsAndWhatTheyLeaveEmpty) {
  const snapshot::Layout l = layout({
      page({app("gone")}),
      page({app("gone")}),
      page({}),
      page({app("gone"), app("gone")}),
      page({folder("All gone", {page({app("gone")})}), folder("Empty", {page({})}),
            folder("Half", {page({app("gone")}), page({app("kept")}), Value("odd page")}),
            folder("Nested", {page({folder("Inner", {page({app("gone")})})})}),
            item_of({{"listType", Value("folder")}}), Value("string")}),
  });
  // Five containers go in and four come out, three of them empty, so being empty is not enough for
  // a container to be dropped. Inside the last page, "All gone" disappears with its only page, and
  // "Nested" because the folder in it does. "Empty" had nothing to lose and stays. "Half" loses
  // the emptied page but keeps the entry that isn't a page. The folder without any pages and the
  // plain string pass through untouched.
  const snapshot::Layout out = remove_items(l, {"gone"});
  EXPECT_TRUE(plist::identical(
      Value(out.containers),
      Value(containers({
          page({}),
          page({}),
          page({}),
          page({folder("Empty", {page({})}), folder("Half", {page({app("kept")}), Value("odd page")}),
                item_of({{"listType", Value("folder")}}), Value("string")}),
      }))));
  // With nothing to remove, even empty pages and folders stay as they are.
  EXPECT_TRUE(plist::identical(Value(remove_items(l, {}).containers), Value(l.containers)));
}

TEST(WithCurrentRecordsTest, TakesOnlyRecordsThatNameOneItemOnEachSide) {
  const Value old_w = widget("w", "small", "com.example.old");
  const Value new_w = widget("w", "medium", "com.example.new");
  const Value anon_a = widget("", "small", "com.example.a");
  const Value anon_b = widget("", "small", "com.example.b");
  const Value twice_old = widget("t", "small", "com.example.t1");
  const Value twice_new = widget("t", "small", "com.example.t2");
  const snapshot::Layout l = layout({page({}), page({old_w, anon_a, anon_b, twice_old, app("app", "Old")})});
  // The two unidentified widgets stand in swapped order here, so taking records by position would
  // be noticed. "t" occurs once in the snapshot but twice on the phone, which leaves no single
  // record to take.
  const snapshot::Layout c = layout({page({}), page({new_w, anon_b, anon_a, twice_new, twice_new, app("app", "New")})});
  // The unique widget takes the phone's record (without a size check); the two unidentified
  // widgets, the identity the phone holds twice and the app keep the snapshot's records.
  EXPECT_TRUE(plist::identical(
      Value(with_current_records(l, c).containers),
      Value(containers({page({}), page({new_w, anon_a, anon_b, twice_old, app("app", "Old")})}))));
}

TEST(PlaceAtEndTest, FillsTheLastPageThenOpensANewOne) {
  struct Case {
    const char* what;
    Array last_page;
    Value item;
    PageGrid grid;
    bool placed;
    // The Dock is included: 2 means that no page was added, 3 that a new one was opened.
    std::size_t containers;  // after the call
  };
  // The return type is a plain array, so the items are copied out before the temporary page is
  // destroyed.
  auto ones = [](int n) { return *apps_page("p", n).as_array(); };
  Array with_widget = ones(4);
  with_widget.push_back(widget("w", "small"));
  // Ten single items end at column 1 of the third row, so a 2×2 fits at columns 2 and 3. Nineteen
  // leave five cells, but no free square. Sixteen fill four rows and leave two for a 4×2; with
  // seventeen, 17 + 8 is more than 24. The page with a widget uses just 8 cells, yet a second
  // spanned item still gets a page of its own. A large item needs four rows, so a grid of three
  // refuses it without adding an empty page.
  const Case cases[] = {
      {"a 1×1 item onto 23", ones(23), app("n"), {6, 4, 15}, true, 2},
      {"a 1×1 item after 24", ones(24), app("n"), {6, 4, 15}, true, 3},
      {"no page left", ones(24), app("n"), {6, 4, 1}, false, 2},
      {"2×2 packs beside 1×1 items", ones(10), widget("n", "small"), {6, 4, 15}, true, 2},
      {"2×2 finds no aligned square", ones(19), widget("n", "small"), {6, 4, 15}, true, 3},
      {"4×2 below sixteen", ones(16), widget("n", "medium"), {6, 4, 15}, true, 2},
      {"4×2 over the page's cells", ones(17), widget("n", "medium"), {6, 4, 15}, true, 3},
      {"a spanned item never joins another", with_widget, widget("n", "small"), {6, 4, 15}, true, 3},
      {"too large for any page", ones(1), widget("n", "large"), {3, 4, 15}, false, 2},
  };
  for (const Case& c : cases) {
    snapshot::Layout l = layout({page({}), Value(c.last_page)});
    EXPECT_EQ(place_at_end(l, c.item, c.grid), c.placed) << c.what;
    EXPECT_EQ(l.containers.size(), c.containers) << c.what;
  }
}

// The arguments after the items are rows, then columns. Items are placed in the order given, so
// the same set may fit in one order and fail in another.
TEST(GridFitsTest, PacksFirstFitRowByRow) {
  const Value large = widget("", "large"), medium = widget("", "medium"), small = widget("", "small");
  // The large item takes rows 0 to 3 and the medium one rows 4 and 5, which uses all 24 cells.
  EXPECT_TRUE(grid_fits({&large, &medium}, 6, 4));
  EXPECT_FALSE(grid_fits({&large, &large}, 6, 4));
  EXPECT_FALSE(grid_fits({&large}, 3, 4));
  EXPECT_TRUE(grid_fits({}, 1, 1));
  // Columns advance by the item's own width: after one cell, a 2×2 may start at column 2 only,
  // and a 4×2 at column 0 only.
  const Value one = app("one");
  // Column 0 is taken by the single cell, and a square starting at column 2 would need a column 3,
  // which the next grid has.
  EXPECT_FALSE(grid_fits({&one, &small}, 2, 3));
  EXPECT_TRUE(grid_fits({&one, &small}, 2, 4));
  // The 4×2 is blocked in row 0 and would run past the end from row 1; a third row gives it rows 1
  // and 2.
  EXPECT_FALSE(grid_fits({&one, &medium}, 2, 4));
  EXPECT_TRUE(grid_fits({&one, &medium}, 3, 4));
  // A grid of any size costs only what its items take.
  const std::vector<const Value*> many(300, &small);
  // The product of these sides overflows 64 bits, so the packing can depend neither on a cell
  // count nor on a table of the whole grid.
  EXPECT_TRUE(grid_fits(many, 1ull << 62, 1ull << 62));
  // 300 squares side by side need exactly 600 columns; with 599 the last one has no place.
  EXPECT_TRUE(grid_fits(many, 2, 600));
  EXPECT_FALSE(grid_fits(many, 2, 599));
}

TEST(AdjustCountTest, RemovesEntriesBelowOne) {
  IdentityCounts counts{{"a", 1}};
  // The count of a falls to 0 and its entry is erased. b starts from nothing and becomes 2, while
  // c would become -1 and is not stored. A leftover zero would make two maps with the same items
  // compare as different.
  adjust_count(counts, "a", -1);
  adjust_count(counts, "b", 2);
  adjust_count(counts, "c", -1);
  EXPECT_EQ(counts, (IdentityCounts{{"b", 2}}));
}

}  // namespace
}  // namespace zpk::preserve
