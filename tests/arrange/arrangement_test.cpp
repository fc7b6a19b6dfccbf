/*
 * Pins down the value rules that arranging rests on: JSON truthiness, the dotted paths of items in
 * a layout, grid metrics read from loosely typed JSON, and the keys that identify items and
 * folders. The tests share no state and work on literal input, so they can run in any order. A
 * path reads container.item for a top-level item and container.item.page.item for one inside a
 * folder.
 */
#include "arrange/arrangement.h"

#include <gtest/gtest.h>

#include "arrange/layouts.h"
#include "snapshot/hashes.h"
#include "support/must.h"

namespace zpk::arrange {
namespace {

using namespace zpk::testing;

TEST(IsTruthyTest, FollowsTheJsonTruthinessRule) {
  struct Case {
    const char* json;
    bool truthy;
  };
  // For arrays and objects only emptiness counts, so [0] is true although its one element is
  // false.
  const Case cases[] = {
      {"true", true},  {"false", false}, {"1", true},    {"-2", true},   {"0", false},
      {"0.0", false},  {"0.5", true},    {"\"yes\"", true}, {"\"\"", false}, {"[0]", true},
      {"[]", false},   {"{\"a\":0}", true}, {"{}", false},  {"null", false},
      {"18446744073709551615", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_truthy(Json::parse(c.json)), c.truthy) << c.json;
  EXPECT_FALSE(is_truthy(nullptr));
}

TEST(IndexLayoutTest, IndexesTopLevelItemsAndOneLevelOfFolders) {
  // Entries that are no pages are skipped but keep their number: in F the string is page 1, so app
  // d on the page after it gets 1.1.2.0.
  const Array current = containers({
      page({folder("Dock folder", {page({app("a")})})}),
      page({app("b"), folder("F", {page({app("c")}), Value("not a page"), page({app("d")})})}),
      Value("not a container"),
      page({Value(7),
            folder("Outer", {page({folder("Inner", {page({app("deep")})}), app("e")})})}),
  });
  const PositionIndex index = index_layout(current);

  std::vector<std::string> paths;
  for (const auto& [path, item] : index) paths.push_back(path);
  // Byte order of the path text; nothing of container 2, nothing under the inner folder, and no
  // folder page 1 of F (a string).
  EXPECT_EQ(paths, (std::vector<std::string>{"0.0", "0.0.0.0", "1.0", "1.1", "1.1.0.0", "1.1.2.0",
                                             "3.0", "3.1", "3.1.0.0", "3.1.0.1"}));

  EXPECT_EQ(index.at("0.0.0.0").container, 0u);
  EXPECT_EQ(index.at("0.0.0.0").parent, "0.0");
  EXPECT_EQ(index.at("1.1.2.0").container, 1u);
  EXPECT_EQ(index.at("1.1.2.0").parent, "1.1");
  EXPECT_FALSE(index.at("1.1").parent.has_value());
  EXPECT_EQ(index.at("3.0").item.as_integer()->as_signed(), 7);
  // The inner folder is an item of the outer one; its content is not indexed.
  EXPECT_TRUE(plist::identical(index.at("3.1.0.0").item,
                               folder("Inner", {page({app("deep")})})));
}

TEST(MetricValueTest, ReadsPositiveIntegersAndFallsBackOtherwise) {
  struct Case {
    const char* value;
    std::uint64_t expected;
  };
  // The fallback is 99, which no valid case yields. A number is truncated, so 7.9 gives 7, but
  // text must be a whole integer, so "6.0" falls back. Surrounding space, the no-break space
  // included, and a plus sign are accepted.
  const Case cases[] = {
      {"6", 6},         {"7.9", 7},      {"\"7\"", 7},     {"\" +7\\u00a0\"", 7},
      {"\"-7\"", 99},   {"0", 99},       {"-6", 99},       {"\"6.0\"", 99},
      {"\"six\"", 99},  {"\"6 rows\"", 99}, {"\"\"", 99},  {"\"+\"", 99},
      {"\"1e3\"", 99},  {"true", 99},    {"null", 99},     {"[6]", 99},
      {"\"9223372036854775807\"", 9223372036854775807u},
      {"\"9223372036854775808\"", 99},   // outside the signed range
      {"18446744073709551615", 9223372036854775807u},  // saturates to the signed range
      {"1e300", 9223372036854775807u},
      {"-1e300", 99},
  };
  for (const Case& c : cases) {
    const Json metrics = {{"homeScreenIconRows", Json::parse(c.value)}};
    EXPECT_EQ(metric_value(metrics, "homeScreenIconRows", 99), c.expected) << c.value;
  }
  EXPECT_EQ(metric_value(Json(nullptr), "homeScreenIconRows", 6), 6u);
  EXPECT_EQ(metric_value(json(R"({"other": 3})"), "homeScreenIconRows", 6), 6u);

  // Two metrics are given, one of them as text; the rest show the defaults.
  const Metrics m = read_metrics(json(R"({"homeScreenIconRows": "7", "homeScreenIconFolderMaxPages": 2})"));
  EXPECT_EQ(m.rows, 7u);
  EXPECT_EQ(m.columns, 4u);
  EXPECT_EQ(m.dock_max, 4u);
  EXPECT_EQ(m.folder_rows, 3u);
  EXPECT_EQ(m.folder_columns, 3u);
  EXPECT_EQ(m.folder_max_pages, 2u);
  // The true product is 2 to the power of 80, which would wrap around in 64 bits.
  EXPECT_EQ(saturating_product(1ull << 40, 1ull << 40), UINT64_MAX);
}

TEST(ItemKeyTest, NamesLeavesByIdentifierOrHash) {
  const Value both = item_of({{"bundleIdentifier", Value("b")}, {"displayIdentifier", Value("d")}});
  EXPECT_EQ(MUST(item_key(both)), "leaf:d");  // displayIdentifier first
  EXPECT_EQ(MUST(item_key(item_of({{"bundleIdentifier", Value("b")}, {"displayIdentifier", Value("")}}))),
            "leaf:b");
  const Value anonymous = item_of({{"webClipURL", Value("https://x.example/")}});
  EXPECT_EQ(MUST(item_key(anonymous)), "leaf:" + MUST(snapshot::canonical_hash(anonymous)));
  EXPECT_EQ(MUST(item_key(anonymous)), MUST(item_key(Value(anonymous))));
  EXPECT_EQ(MUST(item_key(Value("text"))), "leaf:" + MUST(snapshot::canonical_hash(Value("text"))));
}

TEST(ItemKeyTest, FolderKeyIgnoresOrderAndPagesOfItsContent) {
  // The content's keys are gathered from all pages and sorted, so b, a and c become a|b|c. The
  // folder's name takes no part, and an empty page adds nothing.
  const Value one = folder("F", {page({app("b"), app("a")}), page({app("c")})});
  const Value other = folder("G", {page({app("c"), app("a")}), page({}), page({app("b")})});
  EXPECT_EQ(MUST(item_key(one)), "folder:leaf:a|leaf:b|leaf:c");
  EXPECT_EQ(MUST(item_key(one)), MUST(item_key(other)));
  EXPECT_EQ(MUST(item_key(folder("Empty", {}))), "folder:");
  // Page keys keep the order of the page, unlike a folder's key; sorting would put the folder
  // first here.
  EXPECT_EQ(MUST(page_keys(page({app("x"), folder("E", {})}))),
            (std::vector<std::string>{"leaf:x", "folder:"}));
  EXPECT_TRUE(MUST(page_keys(Value("not a page"))).empty());
}

}  // namespace
}  // namespace zpk::arrange
