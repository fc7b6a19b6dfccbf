#include "arrange/builder.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrange/layouts.h"
#include "plist/codec.h"
#include "support/must.h"

namespace zpk::arrange {
namespace {

using namespace zpk::testing;

// For arrangements that build must accept. Blocked changes still count as accepted, so a test that
// expects notes in "blocked" goes through here and not through error_of.
Json report_of(const Array& current, const Json& arrangement, const Json& metrics = nullptr) {
  return MUST(build(current, arrangement, metrics)).report;
}

// EXPECT is used because a GoogleTest ASSERT returns without a value and can't stand in a function
// that returns one. If build accepts the arrangement, the failure prints that arrangement and an
// empty AppError goes back, so the caller's loop still runs its remaining cases.
AppError error_of(const Array& current, const Json& arrangement, const Json& metrics = nullptr) {
  const auto result = build(current, arrangement, metrics);
  EXPECT_FALSE(result.has_value()) << arrangement.dump();
  return result ? AppError() : result.error();
}

// The result is an object from a kind of change to the list of its details, such as {"addPage":
// ["page 1"]}. Kinds that did not occur have no key, so comparing the whole object also catches
// changes nobody expected.
Json changes_of(const Array& current, const Json& arrangement, const Json& metrics = nullptr) {
  return report_of(current, arrangement, metrics)["changes"];
}

// The result is a flat list of sentences. The same sentence appears once however many items cause
// it: two empty pages give one note.
Json blocked_of(const Array& current, const Json& arrangement, const Json& metrics = nullptr) {
  return report_of(current, arrangement, metrics)["blocked"];
}

// The standard arrangement with one change made to it.
Json standard_with(const std::function<void(Json&)>& change) {
  // A fresh arrangement is made on each call, so an edit for one case can't leak into the next.
  // Before the change it places each item of the standard layout where it already is, which leaves
  // the edit as the sole cause of the outcome.
  Json a = identity_arrangement(standard_layout());
  change(a);
  return a;
}

// The outer braces make an object and the inner ones its single key and value, giving {"ref":
// "1.0"}. This is the form of a plain item; a folder entry carries "name" and "pages" as well.
Json item_ref(const std::string& path) { return {{"ref", path}}; }

// All four keys are present even when there is nothing to say: "changes" is an empty object, the
// other three are empty lists. Tests compare the whole report with this, so a new top-level key in
// the report must be added here too.
const Json kEmptyReport = json(R"({"blocked": [], "changes": {}, "experimental": [], "unvalidated": []})");

// Checks that an unchanged arrangement leaves the layout untouched and that build is
// deterministic. The same input is built twice, since a result that depended on, say, the
// iteration order of a hash table could be right in content and still differ in its bytes.
TEST(BuildTest, RepeatingTheLayoutChangesNothingAndGivesTheSameBytesEveryTime) {
  const Array current = standard_layout();
  const Json arrangement = identity_arrangement(current);
  const BuildResult first = MUST(build(current, arrangement, nullptr));
  const BuildResult second = MUST(build(current, arrangement, nullptr));

  EXPECT_EQ(first.report, kEmptyReport);
  // Compares with the input, while the next check compares the two runs with each other in their
  // written form. Both are needed: two runs could agree on a layout that is not the current one.
  EXPECT_TRUE(plist::identical(Value(first.target.containers), Value(current)));
  EXPECT_EQ(MUST(plist::write_binary(Value(first.target.containers))),
            MUST(plist::write_binary(Value(second.target.containers))));
  EXPECT_EQ(first.report.dump(), second.report.dump());
  // Slot 0 of a PageMap stands for the Dock and maps to 0; slot k holds the current page that
  // wanted page k continues. Two unchanged pages therefore give {0, 1, 2}.
  EXPECT_EQ(match_pages(arrangement["pages"], index_layout(current)), (PageMap{0, 1, 2}));
}

// Fixes which error wins when an arrangement has several faults. The order is: pages present, at
// least one page, the removed list, the Dock, the pages with their folders, dropped items, and
// last the capacity of pages and the Dock. Moving a check in build changes the message for the
// rows that hold two faults.
TEST(BuildTest, RefusesInTheOrderOfItsSteps) {
  struct Case {
    const char* what;
    Json arrangement;
    const char* code;
    std::string message;
  };
  // One character over the limit of 40, so the row fails on length alone.
  const std::string long_name(41, 'x');
  // Rows follow the steps of build. Where a row breaks two rules, the expected message belongs to
  // the earlier check: "no page" also has a malformed removed list, yet the complaint is about the
  // pages. A ref that is missing is reported as an empty name, and "01.0" is not accepted as
  // another spelling of "1.0".
  const Case cases[] = {
      {"not an object", Json(5), "CONFLICT", "Arrangement must contain pages"},
      {"no pages", json("{}"), "CONFLICT", "Arrangement must contain pages"},
      {"pages not a list", json(R"({"pages": {}})"), "CONFLICT", "Arrangement must contain pages"},
      {"no page", json(R"({"pages": [], "removed": 5})"), "UNSUPPORTED",
       "The Home Screen needs at least one page"},
      {"removed before the Dock", json(R"({"pages": [[]], "removed": 5, "dock": 5})"), "CONFLICT",
       "Removed list malformed"},
      {"removed unknown", standard_with([](Json& a) { a["removed"] = {item_ref("9.9")}; }), "CONFLICT",
       "Unknown or duplicated item \"9.9\""},
      {"removed without ref", standard_with([](Json& a) { a["removed"] = {Json::object()}; }),
       "CONFLICT", "Unknown or duplicated item \"\""},
      {"removed twice", standard_with([](Json& a) { a["removed"] = {item_ref("1.0"), item_ref("1.0")}; }),
       "CONFLICT", "Unknown or duplicated item \"1.0\""},
      {"removed web clip", standard_with([](Json& a) { a["removed"] = {item_ref("1.3")}; }),
       "UNSUPPORTED", "Only apps can be removed from the Home Screen"},
      {"removed folder", standard_with([](Json& a) { a["removed"] = {item_ref("1.2")}; }),
       "UNSUPPORTED", "Only apps can be removed from the Home Screen"},
      {"Dock before pages", standard_with([](Json& a) { a["dock"] = 5; a["pages"][0] = 5; }),
       "CONFLICT", "Arrangement malformed"},
      {"page not a list", standard_with([](Json& a) { a["pages"][1] = "x"; }), "CONFLICT",
       "Arrangement malformed"},
      {"folder name empty, pages bad too",
       standard_with([](Json& a) { a["pages"][0][2]["name"] = " \t"; a["pages"][0][2]["pages"] = 5; }),
       "UNSUPPORTED", "Folder names must be 1-40 characters"},
      {"folder name missing", standard_with([](Json& a) { a["pages"][0][2].erase("name"); }),
       "UNSUPPORTED", "Folder names must be 1-40 characters"},
      {"folder name 41 characters",
       standard_with([&](Json& a) { a["pages"][0][2]["name"] = long_name; }), "UNSUPPORTED",
       "Folder names must be 1-40 characters"},
      {"folder page not a list", standard_with([](Json& a) { a["pages"][0][2]["pages"][1] = 5; }),
       "CONFLICT", "Folder pages malformed"},
      {"folder names an app", standard_with([](Json& a) { a["pages"][0][2]["ref"] = "1.0"; }),
       "CONFLICT", "Unknown or duplicated folder \"1.0\""},
      {"folder listed twice",
       standard_with([](Json& a) {
         // The copy keeps the ref and name of the folder but loses its content. With the content
         // left in, its items would be placed twice as well, and the row would no longer hold the
         // repeated folder as its one fault.
         Json again = a["pages"][0][2];
         again["pages"] = Json::array();
         a["pages"][1].push_back(again);
       }),
       "CONFLICT", "Unknown or duplicated folder \"1.2\""},
      {"folder inside a folder",
       standard_with([](Json& a) {
         // A new folder has no ref, so inside a folder it is recognised by the shape of its entry.
         // The same message answers entries that are not usable items at all: the next two rows
         // put an object without a ref and a bare string on an ordinary page and expect it too.
         a["pages"][0][2]["pages"][0].push_back(json(R"({"newFolder": true, "name": "N", "pages": []})"));
       }),
       "CONFLICT", "Folders cannot be nested"},
      {"entry without ref", standard_with([](Json& a) { a["pages"][1].push_back(json("{}")); }),
       "CONFLICT", "Folders cannot be nested"},
      {"entry not an object", standard_with([](Json& a) { a["pages"][1].push_back("2.1"); }),
       "CONFLICT", "Folders cannot be nested"},
      {"item names a folder", standard_with([](Json& a) { a["pages"][0][2] = item_ref("1.2"); }),
       "CONFLICT", "Unknown item \"1.2\""},
      {"path with a leading zero", standard_with([](Json& a) { a["pages"][0][0] = item_ref("01.0"); }),
       "CONFLICT", "Unknown item \"01.0\""},
      {"placed twice", standard_with([](Json& a) { a["pages"][1].push_back(item_ref("1.0")); }),
       "CONFLICT", "Item \"1.0\" placed twice"},
      {"placed and removed", standard_with([](Json& a) { a["removed"] = {item_ref("1.0")}; }),
       "CONFLICT", "Item \"1.0\" placed twice"},
      {"widget in the Dock",
       standard_with([](Json& a) { a["pages"][1].erase(0); a["dock"].push_back(item_ref("2.0")); }),
       "UNSUPPORTED", "Widgets can't go into folders or the Dock"},
      {"widget in a folder",
       standard_with([](Json& a) { a["pages"][1].erase(0); a["pages"][0][2]["pages"][1].push_back(item_ref("2.0")); }),
       "UNSUPPORTED", "Widgets can't go into folders or the Dock"},
      {"error inside a folder before its capacity",
       standard_with([](Json& a) {
         // This folder page already holds one item, so nine more make ten, which is also over its
         // capacity. The first copy already repeats the 1.0 placed on page 1, and that must be
         // reported before the folder's items are counted.
         for (int i = 0; i < 9; ++i) a["pages"][0][2]["pages"][1].push_back(item_ref("1.0"));
       }),
       "CONFLICT", "Item \"1.0\" placed twice"},
      {"an app left out", standard_with([](Json& a) { a["pages"][1].erase(1); }), "CONFLICT",
       "Arrangement would drop items"},
      {"a folder item left out", standard_with([](Json& a) { a["pages"][0][2]["pages"][1] = Json::array(); }),
       "CONFLICT", "Arrangement would drop items"},
      {"a dropped item before the Dock's capacity",
       standard_with([](Json& a) {
         // The Dock starts with two items, so these three bring it to five where four fit. Page 1
         // then keeps nothing but its folder, because leaving the three apps there would place
         // them twice.
         a["dock"].push_back(item_ref("1.0"));
         a["dock"].push_back(item_ref("1.1"));
         a["dock"].push_back(item_ref("1.3"));
         a["pages"][0] = Json::array({a["pages"][0][2]});
         // Adds the second fault by leaving out 2.1. Without this line the arrangement is the same
         // as in the next row, which gets the capacity error instead.
         a["pages"][1].erase(1);
       }),
       "CONFLICT", "Arrangement would drop items"},
      {"the Dock over its capacity",
       standard_with([](Json& a) {
         // The same five Dock items as in the row above, now with nothing left out, so the
         // capacity check is reached.
         a["dock"].push_back(item_ref("1.0"));
         a["dock"].push_back(item_ref("1.1"));
         a["dock"].push_back(item_ref("1.3"));
         a["pages"][0] = Json::array({a["pages"][0][2]});
       }),
       "UNSUPPORTED", "A page or the Dock exceeds its capacity"},
  };
  const Array current = standard_layout();
  for (const Case& c : cases) {
    // The code and the message are checked separately, each with the label of the row, so a
    // failure shows which of the two is wrong and for which case.
    const AppError e = error_of(current, c.arrangement);
    EXPECT_EQ(e.code, c.code) << c.what;
    EXPECT_EQ(e.message, c.message) << c.what;
  }
}

// The error must carry the wanted name and not the current "Games", with the outer blanks trimmed
// and the quotation mark escaped. The name is thus already cleaned when capacity is checked.
TEST(BuildTest, FolderCapacityNamesTheFolderInQuotedForm) {
  const Array current = containers({page({}), page({folder("Games", {page({app("a")})}), app("b"), app("c")})});
  const Json arrangement = json(R"({"pages": [[
      {"ref": "1.0", "name": " Ga\"mes ", "pages": [[{"ref": "1.0.0.0"}, {"ref": "1.1"}]]},
      {"ref": "1.2"}]]})");
  const Json small = json(R"({"homeScreenIconFolderRows": 1, "homeScreenIconFolderColumns": 1})");
  const AppError e = error_of(current, arrangement, small);
  EXPECT_EQ(e, AppError("UNSUPPORTED", "Folder \"Ga\\\"mes\" exceeds its capacity"));
}

// Calls match_pages directly, without the checks of build. The wanted pages may therefore leave
// out or misstate items, which keeps each row down to the refs that decide the match.
TEST(MatchPagesTest, PrefersSharedItemsThenTheSamePageThenTheNearestThenTheEarlier) {
  // Current pages: 1 [a b c], 2 [d e], 3 [f g h]; the Dock [x].
  const Array current = containers({page({app("x")}), page({app("a"), app("b"), app("c")}),
                                    page({app("d"), app("e")}), page({app("f"), app("g"), app("h")})});
  const PositionIndex index = index_layout(current);
  struct Case {
    const char* what;
    const char* pages;
    // Has one slot for the Dock and one for each wanted page. std::nullopt marks a wanted page
    // that continues no current page, which build reports as an added page.
    PageMap expected;
  };
  // A current page is continued by at most one wanted page. In the third row wanted page 2 holds
  // three items of page 1 and three of page 3, both one page away, and takes 1. In the fifth row
  // wanted pages 1 and 3 each hold one item of page 2, equally near; wanted page 1 gets it and
  // page 3 is left without. Bad entries, such as the 5 among the folder's pages, add nothing and
  // cause no error.
  const Case cases[] = {
      {"the layout as it is", R"([[{"ref":"1.0"}],[{"ref":"2.0"}],[{"ref":"3.0"}]])", {0, 1, 2, 3}},
      {"pages swapped", R"([[{"ref":"2.0"},{"ref":"2.1"}],[{"ref":"1.0"},{"ref":"1.1"},{"ref":"1.2"}]])",
       {0, 2, 1}},
      {"equal score and distance: the smaller current page",
       R"([[{"ref":"2.0"}],[{"ref":"1.0"},{"ref":"1.1"},{"ref":"1.2"},{"ref":"3.0"},{"ref":"3.1"},{"ref":"3.2"}]])",
       {0, 2, 1}},
      {"the same page number wins a tie of counts",
       R"([[],[{"ref":"1.0"},{"ref":"1.1"},{"ref":"2.0"},{"ref":"2.1"}]])", {0, std::nullopt, 2}},
      {"equal candidates: the earlier wanted page",
       R"([[{"ref":"2.0"}],[{"ref":"1.0"}],[{"ref":"2.1"}]])", {0, 2, 1, std::nullopt}},
      {"Dock items count for no page", R"([[{"ref":"0.0"}],[{"ref":"1.0"}]])",
       {0, std::nullopt, 1}},
      {"a new folder counts its items", R"([[{"newFolder":true,"name":"N","pages":[[{"ref":"3.0"}],5,[{"ref":"3.1"}]]}]])",
       {0, 3}},
      {"entries that name nothing count nothing", R"([[{"ref":"9.0"},{"ref":5},"1.0",{"pages":[]}]])",
       {0, std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(match_pages(json(c.pages), index), c.expected) << c.what;
}

// App 1.0 is named twice here, on wanted page 1 and inside the folder's entry. build would refuse
// that as placed twice, but match_pages does not look for duplicates.
TEST(MatchPagesTest, AnExistingFolderCountsAsOneItemOfItsPage) {
  const Array current = containers({page({}), page({app("a")}),
                                    page({folder("F", {page({app("b"), app("c"), app("d")})})})});
  // The folder counts for page 2; the refs inside its entry do not count at all.
  const Json pages = json(R"([[{"ref":"1.0"}],
      [{"ref":"2.0","name":"F","pages":[[{"ref":"2.0.0.0"},{"ref":"2.0.0.1"},{"ref":"2.0.0.2"},{"ref":"1.0"}]]}]])");
  EXPECT_EQ(match_pages(pages, index_layout(current)), (PageMap{0, 1, 2}));
}

// Checks the numbering in the details: "addPage" gives the number in the wanted layout,
// "removePage" the number in the current one. Items without a name are reported by their ref,
// which is why "3.0" and "1.1" appear as details.
TEST(BuildTest, RecordsPageChanges) {
  const Array current = containers({page({}), page({app("a"), app("b"), app("c")}), page({app("d")}),
                                    page({app("e")})});
  struct Case {
    const char* what;
    const char* arrangement;
    const char* changes;
    const char* blocked;
  };
  // Sharing more items does not by itself decide which page is continued. Where wanted page 2
  // holds two apps of page 1 and one of page 2, it still continues page 2, so 1.1 and 1.2 count as
  // moved and 2.0 does not. Inserting an empty first page shifts the later pages, yet they
  // continue their old ones and no reordering is reported. Reordering on a page is reported once
  // for the page, not for each app.
  const Case cases[] = {
      {"pages swapped", R"({"pages": [[{"ref":"2.0"}], [{"ref":"1.0"},{"ref":"1.1"},{"ref":"1.2"}], [{"ref":"3.0"}]]})",
       R"({"reorderPages": ["pages"]})", "[]"},
      {"a new empty first page",
       R"({"pages": [[], [{"ref":"1.0"},{"ref":"1.1"},{"ref":"1.2"}], [{"ref":"2.0"}], [{"ref":"3.0"}]]})",
       R"({"addPage": ["page 1"]})", R"(["Empty pages are not supported"])"},
      {"two empty pages, one note",
       R"({"pages": [[], [{"ref":"1.0"},{"ref":"1.1"},{"ref":"1.2"}], [], [{"ref":"2.0"}], [{"ref":"3.0"}]]})",
       R"({"addPage": ["page 1", "page 3"]})", R"(["Empty pages are not supported"])"},
      {"page 3 emptied onto page 1: page 1 keeps more than it receives",
       R"({"pages": [[{"ref":"1.0"},{"ref":"3.0"},{"ref":"1.1"},{"ref":"1.2"}], [{"ref":"2.0"}]]})",
       R"({"moveAcrossPages": ["3.0"], "removePage": ["page 3"]})", "[]"},
      {"page 1 continues the page it mostly receives",
       R"({"pages": [[{"ref":"1.0"}], [{"ref":"2.0"}, {"ref":"1.1"}, {"ref":"1.2"}, {"ref":"3.0"}]]})",
       R"({"moveAcrossPages": ["1.1", "1.2", "3.0"], "removePage": ["page 3"]})", "[]"},
      {"an app moved to the end of its page",
       R"({"pages": [[{"ref":"1.1"},{"ref":"1.2"},{"ref":"1.0"}], [{"ref":"2.0"}], [{"ref":"3.0"}]]})",
       R"({"moveWithinPage": ["page 1"]})", "[]"},
      {"an app moved off a page keeps its order",
       R"({"pages": [[{"ref":"1.0"},{"ref":"1.2"}], [{"ref":"2.0"},{"ref":"1.1"}], [{"ref":"3.0"}]]})",
       R"({"moveAcrossPages": ["1.1"]})", "[]"},
      {"a page of Dock items only is new",
       R"({"dock": [], "pages": [[{"ref":"1.0"},{"ref":"1.1"},{"ref":"1.2"}], [{"ref":"2.0"}], [{"ref":"3.0"}]]})",
       "{}", "[]"},
  };
  for (const Case& c : cases) {
    const Json report = report_of(current, json(c.arrangement));
    EXPECT_EQ(report["changes"], json(c.changes)) << c.what;
    EXPECT_EQ(report["blocked"], json(c.blocked)) << c.what;
  }
}

// An empty page shares no items with anything, so no wanted page can continue it, not even the one
// at its own place. Repeating such a layout is thus not free of changes: page 2 is reported as
// removed and as added, and the new empty page is blocked.
TEST(BuildTest, AnEmptyCurrentPageIsNotContinued) {
  const Array current = containers({page({}), page({app("a")}), page({}), page({app("b")})});
  const Json report = report_of(current, identity_arrangement(current));
  EXPECT_EQ(report["changes"], json(R"({"addPage": ["page 2"], "removePage": ["page 2"]})"));
  EXPECT_EQ(report["blocked"], json(R"(["Empty pages are not supported"])"));
}

// Names such as "One" are given to the apps because the details show an item's name when it has
// one.
TEST(BuildTest, RecordsDockMoves) {
  const Array current = containers({page({app("d1", "One"), app("d2", "Two")}), page({app("p1", "Page")})});
  // Swapping the two Dock items gives a single entry for the Dock. It does not list the apps, just
  // as a reordered page does not.
  EXPECT_EQ(changes_of(current, json(R"({"dock": [{"ref":"0.1"},{"ref":"0.0"}], "pages": [[{"ref":"1.0"}]]})")),
            json(R"({"moveWithinDock": ["Dock"]})"));
  // A page made only of Dock items is a new page; the current page is removed.
  EXPECT_EQ(changes_of(current, json(R"({"dock": [{"ref":"0.0"},{"ref":"1.0"}], "pages": [[{"ref":"0.1"}]]})")),
            json(R"({"addPage": ["page 1"], "moveIntoDock": ["Page"], "moveOutOfDock": ["Two"], "removePage": ["page 1"]})"));
}

// Removal is reported for apps on pages, in folders and in the Dock, in the order of the removed
// list. The unnamed app shows up as its ref "1.1" among the names.
TEST(BuildTest, RemovesAppsFromTheHomeScreen) {
  const Array current = containers({
      page({app("dock.app", "Phone"), folder("Dock folder", {page({app("in.dock.folder", "Wallet"), app("x")})})}),
      page({app("page.app", "Books"), app("unnamed"), folder("F", {page({app("in.folder", "Stocks")})}),
            app("kept")}),
  });
  // Each item of the layout is either placed or listed as removed, or build would refuse the
  // arrangement for dropping items. Folder F stays listed with no pages after Stocks is removed,
  // and that is what makes it an emptied folder.
  const Json report = report_of(current, json(R"({
      "dock": [{"ref":"0.1","name":"Dock folder","pages":[[{"ref":"0.1.0.1"}]]}],
      "pages": [[{"ref":"1.2","name":"F","pages":[]},{"ref":"1.3"}]],
      "removed": [{"ref":"0.0"},{"ref":"0.1.0.0"},{"ref":"1.0"},{"ref":"1.1"},{"ref":"1.2.0.0"}]})"));
  EXPECT_EQ(report["changes"], json(R"({
      "removeEmptiedFolder": ["F"],
      "removeFromHomeScreen": ["Phone", "Wallet", "Books", "1.1", "Stocks"]})"));
  // Removal from the Dock or from a folder in it is blocked, while the same removal from folder F
  // on a page is not. Losing Wallet also changes the Dock folder, hence the first note. The j in
  // the string's delimiter is needed because the notes end in a parenthesis and a quotation mark,
  // which would close a plain raw string too early.
  EXPECT_EQ(report["blocked"], json(R"j([
      "Making or editing folders in the Dock is not supported yet (Dock folder)",
      "Removing apps straight from the Dock is not supported yet (Phone)",
      "Removing apps straight from the Dock is not supported yet (Wallet)"])j"));
}

// Covers folders on pages, whose edits are reported as changes and never blocked in these cases.
// Folders in the Dock follow other rules and are tested separately.
TEST(BuildTest, KeepsRenamesAndRefillsFolders) {
  // Page 1: Games [A B], C, Two [E | F], Solo [D]. Page 2: G.
  const Array current = containers({
      page({}),
      page({folder("Games", {page({app("a", "A"), app("b", "B")})}), app("c", "C"),
            folder("Two", {page({app("e", "E")}), page({app("f", "F")})}),
            folder("Solo", {page({app("d", "D")})})}),
      page({app("g", "G")}),
  });
  // This and the next three strings repeat parts of the current layout unchanged. The cases splice
  // them in so that each shows just the folder it edits, while no item is left out.
  const std::string games = R"({"ref":"1.0","name":"Games","pages":[[{"ref":"1.0.0.0"},{"ref":"1.0.0.1"}]]})";
  const std::string two = R"({"ref":"1.2","name":"Two","pages":[[{"ref":"1.2.0.0"}],[{"ref":"1.2.1.0"}]]})";
  const std::string solo = R"({"ref":"1.3","name":"Solo","pages":[[{"ref":"1.3.0.0"}]]})";
  const std::string page2 = R"([{"ref":"2.0"}])";
  struct Case {
    const char* what;
    std::string pages;
    const char* changes;
  };
  // One app can appear under several kinds. D leaves Solo on page 1 for a new folder on page 2, so
  // it moves out of a folder, into one and across pages; G was on page 2 already and just moves
  // in. The empty page inside New does not count, but D and G still stand on two pages, hence
  // "multiPageFolder". A two-page folder left alone is not reported, and a folder that changes
  // pages is one move, without entries for its apps.
  const Case cases[] = {
      {"renamed",
       R"([[{"ref":"1.0","name":"Play","pages":[[{"ref":"1.0.0.0"},{"ref":"1.0.0.1"}]]},{"ref":"1.1"},)" +
           two + "," + solo + "]," + page2 + "]",
       R"({"renameFolder": ["Games → Play"]})"},
      {"swapped in a one-page folder",
       R"([[{"ref":"1.0","name":"Games","pages":[[{"ref":"1.0.0.1"},{"ref":"1.0.0.0"}]]},{"ref":"1.1"},)" +
           two + "," + solo + "]," + page2 + "]",
       R"({"moveWithinFolder": ["Games"]})"},
      {"swapped in a two-page folder",
       "[[" + games + R"(,{"ref":"1.1"},{"ref":"1.2","name":"Two","pages":[[{"ref":"1.2.1.0"}],[{"ref":"1.2.0.0"}]]},)" +
           solo + "]," + page2 + "]",
       R"({"moveWithinFolder": ["Two"], "multiPageFolder": ["Two"]})"},
      {"one app moved in, another out",
       R"([[{"ref":"1.0","name":"Games","pages":[[{"ref":"1.0.0.0"},{"ref":"1.1"}]]},{"ref":"1.0.0.1"},)" +
           two + "," + solo + "]," + page2 + "]",
       R"({"moveIntoFolder": ["C"], "moveOutOfFolder": ["B"]})"},
      {"a folder emptied by its entry; a new folder across pages",
       R"([[{"ref":"1.0","name":" Games ","pages":[[{"ref":"1.0.0.0"},{"ref":"1.0.0.1"}]]},{"ref":"1.1"},)" +
           two + R"(,{"ref":"1.3","name":"Solo","pages":[[]]}],
           [{"newFolder":true,"name":"New","pages":[[{"ref":"1.3.0.0"}],[],[{"ref":"2.0"}]]}]])",
       R"({"createFolder": ["New"], "moveAcrossPages": ["D"], "moveIntoFolder": ["D", "G"],
           "moveOutOfFolder": ["D"], "multiPageFolder": ["New"], "removeEmptiedFolder": ["Solo"]})"},
      {"a new folder without items; a folder left out once emptied",
       "[[" + games + R"(,{"ref":"1.1"},)" + two +
           R"(,{"ref":"1.3.0.0"},{"newFolder":1,"name":"Nothing","pages":[[]]}],)" + page2 + "]",
       R"({"createFolder": ["Nothing"], "moveOutOfFolder": ["D"], "removeEmptiedFolder": ["Solo"]})"},
      {"a folder moved to the next page",
       R"([[{"ref":"1.1"},)" + two + "," + solo + R"(],[{"ref":"2.0"},)" + games + "]]",
       R"({"moveFolderAcrossPages": ["Games"]})"},
  };
  for (const Case& c : cases) {
    // The case texts hold just the page list and are wrapped here. The "dock" key may be missing
    // because the Dock of this layout is empty.
    const Json report = report_of(current, {{"pages", Json::parse(c.pages)}});
    EXPECT_EQ(report["changes"], json(c.changes)) << c.what;
    EXPECT_EQ(report["blocked"], Json::array()) << c.what;
  }
}

TEST(BuildTest, BuildsFolderDictionariesFromThePhonesOwn) {
  // This folder has no "displayName", has a key that build has no use for, and has an empty second
  // page. Together they show whether an edited folder starts from the old dictionary or is written
  // anew.
  const Value unnamed = item_of({{"iconLists", Value(Array{page({app("a")}), page({})})},
                              {"listType", Value("folder")}, {"extra", Value(3)}});
  const Array current = containers({page({}), page({unnamed, app("b")})});
  // The first entry renames the existing folder with blanks around a name outside ASCII. The
  // second creates a folder, for which there is no old dictionary to start from.
  const BuildResult built = MUST(build(current, json(R"({"pages": [[
      {"ref":"1.0","name":"  Ünïcödé  ","pages":[[{"ref":"1.0.0.0"}],[]]},
      {"newFolder":true,"name":"New","pages":[[{"ref":"1.1"}]]}]]})"), nullptr));
  // Container 0 is the Dock, so index 1 is page 1. The pointer refers into built, which must
  // outlive the checks below.
  const Array& page1 = *built.target.containers[1].as_array();
  // ASSERT stops the test here, since the checks below index both elements and would read past the
  // end of a shorter page.
  ASSERT_EQ(page1.size(), 2u);
  // Every key kept in its place, the name added at the end, the empty page dropped.
  EXPECT_TRUE(plist::identical(page1[0], item_of({{"iconLists", Value(Array{page({app("a")})})},
                                               {"listType", Value("folder")},
                                               {"extra", Value(3)},
                                               {"displayName", Value("Ünïcödé")}})));
  // A new folder gets these three keys and no others, in this order.
  EXPECT_TRUE(plist::identical(page1[1], item_of({{"displayName", Value("New")},
                                               {"iconLists", Value(Array{page({app("b")})})},
                                               {"listType", Value("folder")}})));
  // A folder that had no name shows "None" as its old name in this text. As a detail of its own,
  // in the check below, the missing name is a JSON null instead.
  EXPECT_EQ(built.report["changes"]["renameFolder"], json(R"(["None → Ünïcödé"])"));

  // Left out once its items are elsewhere, a folder without a name is reported as null.
  EXPECT_EQ(changes_of(current, json(R"({"pages": [[{"ref":"1.0.0.0"},{"ref":"1.1"}]]})")),
            json(R"({"moveOutOfFolder": ["1.0.0.0"], "removeEmptiedFolder": [null]})"));
}

TEST(BuildTest, FolderQuirks) {
  // A Dock folder, a folder without "displayName", a folder with an empty page, and a folder
  // whose name has 41 characters.
  const std::string long_name(41, 'n');
  // The positions matter below: on page 1 the unnamed folder is 0, Spare is 1 and the long-named
  // one is 2. In the Dock the folder is 0.
  const Array current = containers({
      page({folder("Dock folder", {page({app("d1"), app("d2")})}), app("d3")}),
      page({item_of({{"iconLists", Value(Array{page({app("u1")})})}, {"listType", Value("folder")}}),
            folder("Spare", {page({}), page({app("s1")})}),
            folder(long_name, {page({app("l1")})})}),
  });
  Json arrangement = identity_arrangement(current);
  // The name limit also applies to a folder that already has such a name and is merely repeated.
  // The layout therefore can't be built again until that folder gets a shorter name.
  EXPECT_EQ(error_of(current, arrangement),
            AppError("UNSUPPORTED", "Folder names must be 1-40 characters"));

  // Forty characters of several bytes each are a valid name.
  std::string forty;
  // Each é takes two bytes in UTF-8, so the name has 80 bytes and 40 characters. It would be
  // refused if the limit counted bytes.
  for (int i = 0; i < 40; ++i) forty += "é";
  arrangement["pages"][0][2]["name"] = forty;
  const BuildResult built = MUST(build(current, arrangement, nullptr));
  // Two of these changes come without an edit by the test. The arrangement gives the unnamed
  // folder the name "Folder", which counts as a rename, and Spare is touched because its empty
  // page is dropped.
  EXPECT_EQ(built.report["changes"],
            (Json{{"multiPageFolder", {"Spare"}},
                  {"renameFolder", {"None → Folder", long_name + " → " + forty}}}));
  EXPECT_EQ(built.report["blocked"], Json::array());  // the Dock folder kept as it was
  // Spare had an empty page before the page with s1; just the second one may be left in the
  // target.
  const Value& spare = (*built.target.containers[1].as_array())[1];
  EXPECT_TRUE(plist::identical(*spare.as_dict()->find("iconLists"), Value(Array{page({app("s1")})})));

  // Renaming the Dock folder, or changing its content, is blocked.
  arrangement["dock"][0]["name"] = "Renamed";
  // The note shows the wanted name, "Renamed". The next check restores the old name first, so that
  // the swapped apps alone must trigger the note.
  EXPECT_EQ(blocked_of(current, arrangement),
            json(R"j(["Making or editing folders in the Dock is not supported yet (Renamed)"])j"));
  arrangement["dock"][0]["name"] = "Dock folder";
  arrangement["dock"][0]["pages"] = json(R"([[{"ref":"0.0.0.1"},{"ref":"0.0.0.0"}]])");
  EXPECT_EQ(blocked_of(current, arrangement),
            json(R"j(["Making or editing folders in the Dock is not supported yet (Dock folder)"])j"));

  // Moving the Dock folder onto a page, or a page folder into the Dock, is blocked.
  Json moved = identity_arrangement(current);
  // The long name has to go first, or build would refuse the arrangement and give no blocked
  // notes.
  moved["pages"][0][2]["name"] = "L";
  // Swaps the whole entries, so both folders cross the border of the Dock at once and no item is
  // lost. Spare gets two notes, one for moving and one for being a folder edited in the Dock,
  // since its empty page is dropped; the other folder gets the one for moving.
  std::swap(moved["dock"][0], moved["pages"][0][1]);
  EXPECT_EQ(blocked_of(current, moved),
            json(R"j(["Making or editing folders in the Dock is not supported yet (Spare)",
                     "Moving folders into or out of the Dock is not supported yet (Dock folder)",
                     "Moving folders into or out of the Dock is not supported yet (Spare)"])j"));
}

TEST(BuildTest, WidgetsAndUnrecognisedItemsStayOnTheirPage) {
  const Array current = standard_layout();
  // Left where they are: nothing.
  EXPECT_EQ(report_of(current, identity_arrangement(current)), kEmptyReport);
  // Reordered on their page: only the page's order changes.
  const Json reordered = standard_with([](Json& a) { a["pages"][1] = json(R"([{"ref":"2.4"},{"ref":"2.3"},{"ref":"2.1"},{"ref":"2.2"},{"ref":"2.0"}])"); });
  // Moving the widget and the unrecognised items about on their own page is allowed. Only leaving
  // the page brings a note.
  EXPECT_EQ(report_of(current, reordered)["changes"], json(R"({"moveWithinPage": ["page 2"]})"));
  EXPECT_EQ(report_of(current, reordered)["blocked"], Json::array());

  struct Case {
    const char* what;
    const char* path;
    const char* detail;
    const char* note;
  };
  // Each path is the item's place on page 2 of the standard layout. The detail equals the path
  // because these items are reported by their refs.
  const Case cases[] = {
      {"widget", "2.0", "2.0", "Moving widgets to another page isn't supported yet"},
      {"string element", "2.3", "2.3",
       "Moving Home Screen items Cobbleton doesn't recognise isn't supported"},
      {"unknown item", "2.4", "2.4",
       "Moving Home Screen items Cobbleton doesn't recognise isn't supported"},
  };
  for (const Case& c : cases) {
    // Takes the item off page 2 before adding it to page 1, as build refuses an item placed twice.
    // Each ref occurs once on the page, so the loop erases one element at most, and skipping the
    // element that slides into its place does no harm.
    const Json arrangement = standard_with([&](Json& a) {
      for (std::size_t k = 0; k < a["pages"][1].size(); ++k) {
        if (a["pages"][1][k]["ref"] == c.path) a["pages"][1].erase(k);
      }
      a["pages"][0].push_back(item_ref(c.path));
    });
    const Json report = report_of(current, arrangement);
    // A blocked move is still recorded as a change. The note is added to the change and does not
    // replace it.
    EXPECT_EQ(report["changes"], (Json{{"moveAcrossPages", {c.detail}}})) << c.what;
    EXPECT_EQ(report["blocked"], Json::array({c.note})) << c.what;
  }
  // Into a folder on its own page, an unknown item leaves its place too.
  const Json into_folder = json(R"({"dock": [{"ref":"0.0"},{"ref":"0.1"}], "pages": [[{"ref":"1.0"}],
      [{"ref":"1.1"}, {"ref":"1.2","name":"Games","pages":[[{"ref":"1.2.0.0"},{"ref":"1.2.0.1"}],[{"ref":"1.2.1.0"}]]},
       {"ref":"1.3"}, {"ref":"2.0"}, {"ref":"2.1"}, {"ref":"2.2"}, {"ref":"2.3"},
       {"newFolder":true,"name":"Odd","pages":[[{"ref":"2.4"}]]}]]})");
  // There is one note, for 2.4 alone. The widget 2.0 and the string element 2.3 stay on page 2,
  // and the apps and the folder that arrive from page 1 may cross pages freely.
  EXPECT_EQ(report_of(current, into_folder)["blocked"],
            json(R"(["Moving Home Screen items Cobbleton doesn't recognise isn't supported"])"));
}

// The lists under each kind follow a walk through the wanted layout, so "E" comes before "C"
// although C stands first on current page 2. Page 1 is continued for the sake of one shared app,
// even though the wanted page holds two from page 2.
TEST(BuildTest, ReportsMovesInPlacementOrder) {
  // Wanted page 1 continues page 1 (it keeps X); wanted page 2 continues nothing.
  const Array current = containers({page({app("d", "D")}), page({app("a", "A"), app("b", "B"), app("x", "X")}),
                                    page({app("c", "C"), app("e", "E"), app("f")})});
  const Json report = report_of(current, json(R"({"dock": [{"ref":"2.2"}],
      "pages": [[{"ref":"1.2"},{"ref":"2.1"},{"ref":"2.0"},{"newFolder":true,"name":"N","pages":[[{"ref":"0.0"}]]}],
                [{"ref":"1.0"},{"ref":"1.1"}]]})"));
  // D goes from the Dock into a folder, so it leaves one and enters the other but is not a move
  // across pages. The same holds for 2.2, which goes from a page into the Dock.
  EXPECT_EQ(report["changes"], json(R"({
      "addPage": ["page 2"],
      "createFolder": ["N"],
      "moveAcrossPages": ["E", "C", "A", "B"],
      "moveIntoDock": ["2.2"],
      "moveIntoFolder": ["D"],
      "moveOutOfDock": ["D"],
      "removePage": ["page 2"]})"));
}

TEST(BuildTest, HoldsPagesTheDockAndFoldersToTheirCapacity) {
  // A full Dock, a full page, an already overfull page, and a folder of fifteen pages.
  Array big_folder;
  // Fifteen folder pages with one app each are accepted, and a sixteenth page with an item is
  // refused below. One app to a page leaves room on the pages themselves, so the page count alone
  // is tested.
  for (int i = 0; i < 15; ++i) big_folder.push_back(page({app("f" + std::to_string(i))}));
  const Array current = containers({apps_page("dock", 4), apps_page("full", 24), apps_page("over", 25),
                                    page({folder("Big", big_folder), app("spare")})});
  const Json same = identity_arrangement(current);
  EXPECT_EQ(report_of(current, same), kEmptyReport);  // an overfull page may stay as full

  // Moves one item from a page, counted from 1, to the end of another page or, with to_page 0, of
  // the Dock. The ref is made from the old position because refs name places in the current
  // layout. The pages in the JSON have no Dock among them, hence the minus one.
  auto moved = [&](int from_page, int index, int to_page) {
    Json a = same;
    a["pages"][from_page - 1].erase(index);
    const std::string path = std::to_string(from_page) + "." + std::to_string(index);
    if (to_page == 0) {
      a["dock"].push_back(item_ref(path));
    } else {
      a["pages"][to_page - 1].push_back(item_ref(path));
    }
    return a;
  };
  // Pages and the Dock share this message, so it does not tell which was too full. The limit of a
  // page is 24 or what it already holds, if that is more: page 2 may keep its 25 items but not
  // take a 26th.
  const AppError over("UNSUPPORTED", "A page or the Dock exceeds its capacity");
  EXPECT_EQ(error_of(current, moved(2, 0, 1)), over);  // 25 where the phone shows 24
  EXPECT_EQ(error_of(current, moved(1, 0, 2)), over);  // 26 where the phone shows 25
  EXPECT_EQ(error_of(current, moved(3, 1, 0)), over);  // a fifth Dock item
  MUST(build(current, moved(2, 0, 3), nullptr));      // 24 and 24 fit
  // More rows make room.
  MUST(build(current, moved(2, 0, 1), json(R"({"homeScreenIconRows": 7})")));

  Json sixteen = same;
  // Puts the spare app on a sixteenth folder page, and the next line takes it off its own page so
  // that it isn't placed twice.
  sixteen["pages"][2][0]["pages"].push_back(Json::array({item_ref("3.1")}));
  sixteen["pages"][2].erase(1);
  EXPECT_EQ(error_of(current, sixteen), AppError("UNSUPPORTED", "Folder \"Big\" exceeds its capacity"));
  sixteen["pages"][2][0]["pages"][15] = Json::array();  // an empty page does not count
  // The app now joins the one on the fifteenth page, which leaves fifteen pages with items and an
  // empty one that is not counted.
  sixteen["pages"][2][0]["pages"][14].push_back(item_ref("3.1"));
  MUST(build(current, sixteen, nullptr));
  Json ten = same;
  // Adds the refs 2.24 down to 2.16 to a folder page that holds one app, which makes ten, too many
  // for one folder page. The following loop removes the same nine from the end of page 2; the two
  // counts must stay equal, or items would be dropped or placed twice.
  for (int i = 0; i < 9; ++i) ten["pages"][2][0]["pages"][0].push_back(item_ref("2." + std::to_string(24 - i)));
  for (int i = 0; i < 9; ++i) ten["pages"][1].erase(ten["pages"][1].size() - 1);
  EXPECT_EQ(error_of(current, ten), AppError("UNSUPPORTED", "Folder \"Big\" exceeds its capacity"));
}

TEST(BuildTest, CountsGridCellsOfWidgets) {
  // Widgets count by the cells they cover: 16 for a large one, 8 for a medium one, against 1 for
  // an app. Page 1 thus starts at 32 cells and page 2 at 10. The first refusal has 32 + 8 = 40
  // cells on page 1, the second 32 + 2 = 34 on page 2, although few items stand on either page.
  const Array current = containers({page({}), page({widget("w1", "large"), widget("w2", "large")}),
                                    page({widget("w3", "medium"), app("a"), app("b")})});
  const AppError over("UNSUPPORTED", "A page or the Dock exceeds its capacity");
  // Two large widgets cover 32 cells of 24, as the phone already shows them.
  MUST(build(current, identity_arrangement(current), nullptr));
  // A medium widget more needs 40 cells.
  EXPECT_EQ(error_of(current, json(R"({"pages": [[{"ref":"1.0"},{"ref":"1.1"},{"ref":"2.0"}],
                                                  [{"ref":"2.1"},{"ref":"2.2"}]]})")), over);
  // Two large widgets on the page that held one medium widget and two apps.
  EXPECT_EQ(error_of(current, json(R"({"pages": [[{"ref":"2.0"}],
                                                  [{"ref":"1.0"},{"ref":"1.1"},{"ref":"2.1"},{"ref":"2.2"}]]})")), over);
}

TEST(BuildTest, NeverDropsTheContentOfAFolderInsideAFolder) {
  // Outer is 1.0 and Inner, inside it, is 1.0.0.1. The app in Inner would be 1.0.0.1.0.0, but refs
  // reach just one folder deep, so an arrangement has no way to place it.
  const Array current = containers({
      page({}),
      page({folder("Outer", {page({app("a"), folder("Inner", {page({app("deep")})})})}), app("b")}),
  });
  const AppError drops("CONFLICT", "Arrangement would drop items");
  struct Case {
    const char* what;
    const char* arrangement;
  };
  // Each row would lose the app in Inner in another way: by rebuilding Outer without it, by
  // leaving Outer out, or by giving Inner other content or none. The other items are placed in
  // full, so the unreachable app alone causes the refusal.
  const Case cases[] = {
      {"outer folder rebuilt without the inner one",
       R"({"pages": [[{"ref":"1.0","name":"Outer","pages":[[{"ref":"1.0.0.0"}]]},{"ref":"1.1"}]]})"},
      {"outer folder left out",
       R"({"pages": [[{"ref":"1.0.0.0"},{"ref":"1.1"}]]})"},
      {"inner folder given new content",
       R"({"pages": [[{"ref":"1.0","name":"Outer","pages":[[{"ref":"1.0.0.0"}]]},
                      {"ref":"1.0.0.1","name":"Inner","pages":[[{"ref":"1.1"}]]}]]})"},
      {"inner folder emptied by its entry",
       R"({"pages": [[{"ref":"1.0","name":"Outer","pages":[[{"ref":"1.0.0.0"}]]},{"ref":"1.1"},
                      {"ref":"1.0.0.1","name":"Inner","pages":[]}]]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(current, json(c.arrangement)), drops) << c.what;
  // Naming the inner folder's item is naming nothing.
  EXPECT_EQ(error_of(current, json(R"({"pages": [[{"ref":"1.0.0.1.0.0"}]]})")),
            AppError("CONFLICT", "Unknown item \"1.0.0.1.0.0\""));

  // An empty folder inside a folder holds nothing to lose.
  const Array empty_inner = containers({
      page({}), page({folder("Outer", {page({app("a"), folder("Inner", {page({})})})})})});
  // Inner is not mentioned in the arrangement, and with nothing in it this is accepted. It is
  // reported like a folder whose items have all moved away.
  EXPECT_EQ(changes_of(empty_inner, json(R"({"pages": [[{"ref":"1.0","name":"Outer","pages":[[{"ref":"1.0.0.0"}]]}]]})")),
            json(R"({"removeEmptiedFolder": ["Inner"]})"));
}

}  // namespace
}  // namespace zpk::arrange
