/*
 * Checks the slot by slot comparison of two layouts and the text that stands for an item in it.
 * diff_positions compares what is at the same container and index on both sides, so a moved item
 * appears as a change in each slot it touches. describe_item supplies the before and after texts,
 * with null where there is nothing to describe.
 */
#include "preserve/positions.h"

#include <gtest/gtest.h>

#include "arrange/layouts.h"
#include "support/must.h"

namespace zpk::preserve {
namespace {

using namespace zpk::testing;

Json diff(const Array& before, const Array& after) { return MUST(diff_positions(before, after)); }

Json entry(int container, int index, Json before, Json after) {
  return {{"after", after}, {"before", before}, {"container", container}, {"index", index}};
}

TEST(DiffPositionsTest, EqualLayoutsAndVolatileKeysGiveNothing) {
  const Array layout = standard_layout();
  EXPECT_EQ(diff(layout, layout), Json::array());
  // The edits go into a copy, so layout still holds the old values to compare with.
  Array touched = layout;
  Dict& safari = *(*touched[0].as_array())[0].as_dict();
  safari.set("iconModDate", plist::Date{1.0});
  safari.set("bundleVersion", "9");
  EXPECT_EQ(diff(layout, touched), Json::array());
}

TEST(DiffPositionsTest, ListsEverySlotThatDiffers) {
  const Array before = containers({
      page({app("a", "A"), app("b", "B")}),
      page({app("c", "C"), app("d", "D"), folder("F", {page({app("e", "E")})}), Value("s")}),
  });
  const Array after = containers({
      page({app("a", "A")}),
      page({app("d", "D"), app("c", "C"), folder("F", {page({})}), Value("t")}),
      page({app("e", "E"), app("", "")}),
  });
  // Slot 1 of the Dock exists before only, so its after is null. The folder keeps its name but
  // loses E, which gives an entry with equal texts. The strings "s" and "t" differ yet have no
  // description, hence null twice. An app with an empty name gives "", which stays distinct from
  // the null of an absent slot.
  EXPECT_EQ(diff(before, after), Json::array({
                                     entry(0, 1, "B", nullptr),
                                     entry(1, 0, "C", "D"),
                                     entry(1, 1, "D", "C"),
                                     entry(1, 2, "[folder] F", "[folder] F"),
                                     entry(1, 3, nullptr, nullptr),
                                     entry(2, 0, nullptr, "E"),
                                     entry(2, 1, nullptr, ""),
                                 }));
}

TEST(DescribeItemTest, NamesFoldersAppsAndUnnamedItems) {
  struct Case {
    Value item;
    Json text;
  };
  // The display name comes first, then the display identifier, then the bundle identifier; an
  // empty or non-string value is passed over. Folders differ: an empty name is kept, and a missing
  // one reads "None".
  const Case cases[] = {
      {folder("Games", {}), "[folder] Games"},
      {item_of({{"iconLists", Value(Array{})}}), "[folder] None"},
      {folder("", {}), "[folder] "},
      {app("com.example.a", "Alpha"), "Alpha"},
      {item_of({{"bundleIdentifier", Value("b")}, {"displayIdentifier", Value("d")}, {"displayName", Value("")}}), "d"},
      {item_of({{"displayName", Value(5)}, {"bundleIdentifier", Value("b")}}), "b"},
      {item_of({{"x", Value(1)}}), ""},
      {Value(3), nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_item(&c.item), c.text);
  EXPECT_EQ(describe_item(nullptr), Json(nullptr));
}

}  // namespace
}  // namespace zpk::preserve
