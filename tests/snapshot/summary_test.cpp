/*
 * Checks how a parsed home screen layout becomes a JSON summary. Container 0 is the dock and the
 * others are pages; each item gets a path of indexes, and its id is that path joined with dots.
 * summarize() covers a whole layout with its counts, keys and duplicates, summarize_item() a
 * single value at a given path, and tally_items() gathers totals from items that are already
 * summarised. The tests use fixture files for realistic input and hand-built values for malformed
 * input, which is expected to give a defined result and not an error.
 */
#include <gtest/gtest.h>

#include "snapshot/fixture_file.h"
#include "snapshot/layout.h"
#include "snapshot/summary.h"
#include "support/must.h"
#include "support/plist_values.h"

namespace zpk::snapshot {
namespace {

using plist::Array;
using plist::Value;
using testing::dict;

Json summary_of(const char* name) {
  const std::string raw = fixtures::file(name);
  return summarize(MUST(parse_raw(raw)).containers);
}

// Every id in the summary, depth first.
void collect_ids(const Json& items, std::vector<std::string>& out) {
  for (const Json& item : items) {
    out.push_back(item["id"]);
    // folderPages is a list of item lists, so each page goes back in as items. The folder's own id
    // has been stored before those of its contents.
    if (item.contains("folderPages")) {
      for (const Json& page : item["folderPages"]) collect_ids(page, out);
    }
  }
}

TEST(Summarize, EmptyDockAndPage) {
  for (const char* file : {"empty.xml", "empty.bplist"}) {
    // The XML and binary forms must give the same text. All five kinds appear even at zero, and
    // pageCount leaves out the dock, so one empty page gives 1 and [[]].
    EXPECT_EQ(dump_compact(summary_of(file)),
              R"({"allKeys":[],"counts":{"app":0,"folder":0,"unknown":0,"webclip":0,"widget":0},)"
              R"("dock":[],"duplicatePlacements":[],"pageCount":1,"pages":[[]]})")
        << file;
  }
}

TEST(Summarize, RealisticState) {
  const Json s = summary_of("realistic.bplist");
  EXPECT_EQ(s["pageCount"], 2);
  EXPECT_EQ(s["counts"], Json::parse(R"({"app":8,"folder":1,"unknown":0,"webclip":1,"widget":3})"));
  EXPECT_EQ(s["duplicatePlacements"], Json::array({"com.apple.mobilesafari"}));
  EXPECT_EQ(s["allKeys"],
            Json::parse(R"(["bundleIdentifier","bundleVersion","containerBundleIdentifier",
              "displayName","elementType","elements","gridSize","iconLists","iconModDate",
              "listType","uniqueIdentifier","userSelectedElementIdentifier","webClipIdentifier",
              "webClipURL","widgetIdentifier"])"));

  const Json& page = s["pages"][0];
  EXPECT_EQ(s["dock"][1], Json::parse(R"({"bundleId":"com.apple.mobilesafari","id":"0.1",
      "keys":["bundleIdentifier","bundleVersion","displayName"],"kind":"app","name":"Safari",
      "path":[0,1]})"));
  const Json& folder = page[0];
  EXPECT_EQ(folder["kind"], "folder");
  EXPECT_EQ(folder["bundleId"], nullptr);
  EXPECT_EQ(folder["name"], "Utilities");
  ASSERT_EQ(folder["folderPages"].size(), 2u);
  // Read as container 1, item 0, folder page 1, item 0. Items inside folders extend their folder's
  // path by two indexes.
  EXPECT_EQ(folder["folderPages"][1][0]["id"], "1.0.1.0");
  EXPECT_EQ(folder["folderPages"][1][0]["path"], Json::parse("[1,0,1,0]"));
  EXPECT_EQ(page[1]["kind"], "webclip");
  EXPECT_FALSE(page[1].contains("span"));
  EXPECT_EQ(page[2]["span"], Json::parse("[2,2]"));
  EXPECT_EQ(page[2]["containerBundleId"], "com.apple.weather");
  EXPECT_FALSE(page[2].contains("stack"));
  EXPECT_EQ(page[3]["span"], Json::parse("[4,2]"));
  // The stack's selected element is its second one.
  EXPECT_EQ(page[4]["containerBundleId"], "com.apple.news");
  EXPECT_EQ(page[4]["stack"], true);
  EXPECT_EQ(page[5]["keys"], Json::parse(R"(["bundleIdentifier","displayName","iconModDate"])"));

  // Ids from the dock, the pages and the folders go into one list, because an id has to be unique
  // over the whole summary.
  std::vector<std::string> ids;
  collect_ids(s["dock"], ids);
  for (const Json& p : s["pages"]) collect_ids(p, ids);
  std::set<std::string> unique(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), ids.size());
  // A second run over the same file must give identical text, so the output does not depend on any
  // unstable order.
  EXPECT_EQ(dump_compact(summary_of("realistic.bplist")), dump_compact(s));
}

TEST(Summarize, OddItems) {
  const Json s = summary_of("odd.bplist");
  // Items that are not dictionaries are kept in their place as unknown, with the type of their
  // value, so the indexes of their neighbours do not shift.
  EXPECT_EQ(s["dock"], Json::parse(R"([
      {"id":"0.0","kind":"unknown","path":[0,0],"valueType":"str"},
      {"id":"0.1","kind":"unknown","path":[0,1],"valueType":"int"},
      {"id":"0.2","kind":"unknown","path":[0,2],"valueType":"unknown"}])"));
  const Json& page = s["pages"][0];
  EXPECT_EQ(page[0]["kind"], "app");
  EXPECT_EQ(page[0]["bundleId"], nullptr);
  EXPECT_EQ(page[0]["name"], nullptr);
  // A bundle identifier of the wrong type is passed through as it is; the item still counts as an
  // app.
  EXPECT_EQ(page[1]["bundleId"], 5);
  EXPECT_EQ(page[2]["bundleId"], "com.example.display");
  EXPECT_EQ(page[3]["kind"], "widget");
  EXPECT_EQ(page[3]["span"], Json::parse("[4,4]"));
  EXPECT_EQ(s["counts"]["unknown"], 3);
  EXPECT_EQ(s["counts"]["app"], 4);
  EXPECT_EQ(s["duplicatePlacements"], Json::array());
}

TEST(SummarizeItem, ValueTypesOfNonDictionaryItems) {
  struct Case {
    Value item;
    const char* type;
  };
  const Case cases[] = {{Array{}, "list"},
                        {true, "bool"},
                        {plist::Data{}, "bytes"},
                        {plist::Date{}, "datetime"},
                        {1.5, "float"},
                        {7, "int"},
                        {"s", "str"},
                        {plist::Uid{1}, "unknown"}};
  for (const Case& c : cases) {
    const Json j = summarize_item(c.item, {3, 4});
    EXPECT_EQ(j["valueType"], c.type);
    // The four fields are id, kind, path and valueType. A plain value gets no name, bundleId or
    // keys.
    EXPECT_EQ(j.size(), 4u) << c.type;
    EXPECT_EQ(j["id"], "3.4");
  }
}

TEST(SummarizeItem, Folders) {
  const Value a = dict({{"bundleIdentifier", "a"}});
  // A page that is not an array still counts as folder page 1.
  const Json j = summarize_item(dict({{"iconLists", Array{Array{a}, "skip", Array{a}}}}), {1, 0});
  // The text between the two pages is dropped from the output but keeps its index. The second page
  // is therefore folderPages[1] while its path says 2, so a position in the output must not be
  // used to rebuild a path.
  ASSERT_EQ(j["folderPages"].size(), 2u);
  EXPECT_EQ(j["folderPages"][1][0]["path"], Json::parse("[1,0,2,0]"));
  EXPECT_EQ(j["folderPages"][1][0]["id"], "1.0.2.0");
  // A folder without usable iconLists still has folderPages, as an empty array, so readers can
  // rely on the field.
  EXPECT_EQ(summarize_item(dict({{"listType", "folder"}}), {1, 0})["folderPages"], Json::array());
  EXPECT_EQ(summarize_item(dict({{"listType", "folder"}, {"iconLists", 1}}), {1, 0})["folderPages"],
            Json::array());
}

TEST(SummarizeItem, Widgets) {
  const Value e = dict({{"containerBundleIdentifier", "from.element"}});
  // Elements of the wrong type still mark the widget as a stack, and the container identifier on
  // the widget itself is used.
  const Json not_array = summarize_item(
      dict({{"gridSize", "small"}, {"elements", "x"}, {"containerBundleIdentifier", "own"}}),
      {1, 0});
  EXPECT_EQ(not_array["stack"], true);
  EXPECT_EQ(not_array["containerBundleId"], "own");
  const Json none = summarize_item(dict({{"widgetIdentifier", "w"}}), {1, 0});
  EXPECT_FALSE(none.contains("stack"));
  EXPECT_FALSE(none.contains("containerBundleId"));
  // The widget has no container identifier of its own, so the one from its element is used.
  EXPECT_EQ(summarize_item(dict({{"gridSize", "small"}, {"elements", Array{e}}}),
                           {1, 0})["containerBundleId"],
            "from.element");
  // An unknown item with an elementType is sized like a widget but has no widget fields.
  const Json unknown = summarize_item(dict({{"elementType", "x"}, {"elements", Array{e}}}), {1, 0});
  EXPECT_EQ(unknown["span"], Json::parse("[4,4]"));
  EXPECT_FALSE(unknown.contains("stack"));
}

TEST(Summarize, PlacementsAndTallies) {
  const Value safari = dict({{"bundleIdentifier", "com.apple.mobilesafari"}});
  const Value clip = dict({{"webClipURL", "u"}, {"bundleIdentifier", "same"}});
  const Value folder =
      dict({{"listType", "folder"}, {"iconLists", Array{Array{safari, dict({{"x", 1}})}}}});
  // Five containers less the dock give pageCount 4, and the text at the end counts as an empty
  // page. The six apps are Safari in the dock and in the folder, two with an empty identifier and
  // two with the number 1.
  const Array containers{Array{safari, clip, dict({{"bundleIdentifier", ""}})}, Array{}, Array{},
                         Array{folder, clip, dict({{"bundleIdentifier", ""}}),
                               dict({{"bundleIdentifier", 1}}), dict({{"bundleIdentifier", 1}})},
                         "not a page"};
  const Json s = summarize(containers);
  // Safari is in the dock and in a folder, so places inside folders count. The repeated web clip,
  // the empty identifier and the number 1 are not reported: only apps with non-empty text
  // identifiers are.
  EXPECT_EQ(s["duplicatePlacements"], Json::array({"com.apple.mobilesafari"}));
  EXPECT_EQ(s["pageCount"], 4);
  EXPECT_EQ(s["pages"][3], Json::array());
  EXPECT_EQ(s["counts"], Json::parse(R"({"app":6,"folder":1,"unknown":1,"webclip":2,"widget":0})"));
  EXPECT_EQ(s["allKeys"],
            Json::parse(R"(["bundleIdentifier","iconLists","listType","webClipURL","x"])"));
  EXPECT_EQ(s["pages"][2][0]["folderPages"][0][1]["id"], "3.0.0.1");
}

TEST(TallyItems, SkipsMalformedEntries) {
  Tallies t;
  // A kind that is not text counts as unknown, while the unfamiliar text "custom" is counted under
  // its own name. The number among the keys and the text among the folder pages are skipped, and
  // the app inside the folder brings "b" to two placements.
  tally_items(
      Json::parse(R"([{"kind":5,"keys":["a",1],"folderPages":[[{"kind":"app","bundleId":"b"}],"x"]},
                              {"kind":"app","bundleId":"b"},{"kind":"custom"}])"),
      t);
  // Only kinds that occurred are in the map; zero entries, as in the output of summarize(), are
  // absent here.
  EXPECT_EQ(t.kinds,
            (std::map<std::string, std::int64_t>{{"app", 2}, {"custom", 1}, {"unknown", 1}}));
  EXPECT_EQ(t.placements, (std::map<std::string, std::int64_t>{{"b", 2}}));
  EXPECT_EQ(t.keys, (std::set<std::string>{"a"}));
}

}  // namespace
}  // namespace zpk::snapshot
