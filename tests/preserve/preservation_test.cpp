/*
 * Checks the walk over a layout's items, the identity each item is known by, and the test that a
 * target keeps the items of the current layout. leaves and collect_folders flatten nested folders,
 * and item_identity turns an item into the string that is counted. check_preservation compares
 * such counts, so moving items between the Dock, pages and folders is accepted while adding,
 * losing or doubling one is refused. Two identity sets, excluded and extra, loosen that
 * comparison.
 */
#include "preserve/preservation.h"

#include <gtest/gtest.h>

#include "arrange/layouts.h"
#include "support/must.h"

namespace zpk::preserve {
namespace {

using namespace zpk::testing;

// The pointers refer to items inside the layout, which must outlive this call.
std::vector<std::string> identities(const std::vector<const Value*>& items) {
  std::vector<std::string> out;
  for (const Value* item : items) out.push_back(item_identity(*item));
  return out;
}

TEST(LeavesTest, WalksFoldersWhereTheyStandDepthFirst) {
  const Array layout = containers({
      page({app("dock")}),
      page({app("a"), folder("Outer", {page({app("b"), folder("Inner", {page({app("c")})})}),
                                       page({app("d")})}),
            Value("string"), folder("Empty", {}), app("e")}),
  });
  // Outer is expanded where it stands, so b, c and d come before e. The plain string and the empty
  // folder add nothing.
  EXPECT_EQ(identities(leaves(layout)), (std::vector<std::string>{"dock", "a", "b", "c", "d", "e"}));

  std::vector<const Value*> folders;
  // collect_folders appends to the vector, so calling it for one container after another keeps
  // layout order; an outer folder comes before those inside it.
  for (const Value& c : layout) collect_folders(c, folders);
  std::vector<std::string> names;
  for (const Value* f : folders) names.push_back(*f->as_dict()->find("displayName")->as_string());
  EXPECT_EQ(names, (std::vector<std::string>{"Outer", "Inner", "Empty"}));
}

TEST(ItemIdentityTest, PrefersANonEmptyDisplayIdentifier) {
  struct Case {
    Value item;
    std::string identity;
  };
  // The display identifier wins unless it is empty or not a string, then the bundle identifier is
  // tried. With neither usable the identity is the empty string, also for a value that isn't a
  // dictionary.
  const Case cases[] = {
      {item_of({{"bundleIdentifier", Value("b")}, {"displayIdentifier", Value("d")}}), "d"},
      {item_of({{"bundleIdentifier", Value("b")}, {"displayIdentifier", Value("")}}), "b"},
      {item_of({{"bundleIdentifier", Value("")}}), ""},
      {item_of({{"bundleIdentifier", Value(3)}, {"displayIdentifier", Value(4)}}), ""},
      {item_of({{"displayName", Value("x")}}), ""},
      {Value("not a dictionary"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(item_identity(c.item), c.identity);
}

TEST(CheckPreservationTest, AcceptsATargetWithTheSameItemsAndSummarisesIt) {
  const Array current = containers({page({app("a")}), page({app("b"), app("b"), item_of({{"x", Value(1)}})}),
                                    page({folder("F", {page({folder("G", {page({app("c")})})})})})});
  const Array target = containers({page({}), page({app("c"), item_of({{"y", Value(2)}}), app("b")}),
                                   page({folder("F", {page({app("a"), folder("G", {})})})}),
                                   page({app("b")})});
  // Both sides hold a, b twice and c, which makes 4 items. The items with just x or y have no
  // identity, so they are neither compared nor counted. G counts as a folder although it is now
  // empty, and the Dock is not one of the 3 pages.
  EXPECT_EQ(MUST(check_preservation(current, target, {}, {})),
            json(R"({"folders": 2, "items": 4, "pages": 3})"));
}

TEST(CheckPreservationTest, RefusesTargetsThatAddDropOrDuplicate) {
  const Array current = containers({page({app("a")}), page({app("b"), app("lib")})});
  const AppError incomplete("CONFLICT", "Target is not a complete Dock + pages layout");
  const AppError differs("CONFLICT", "Target would add, drop or duplicate items");
  struct Case {
    const char* what;
    Array target;
    IdentitySet excluded, extra;
    std::optional<AppError> error;
  };
  // The current layout holds a, b and lib once each. An excluded identity has to be gone from the
  // target, unless extra names it as well. For an extra identity the target may hold one more than
  // the current layout, as with b twice or "old" brought back, and it may also be missing on both
  // sides. The dictionary case has matching items, so it is refused for its shape alone.
  const Case cases[] = {
      {"one container", containers({page({app("a"), app("b"), app("lib")})}), {}, {}, incomplete},
      {"a container that is a dictionary, items matching",
       containers({page({app("a"), app("b"), app("lib")}), item_of({{"x", Value(1)}})}), {}, {}, incomplete},
      {"an app twice", containers({page({app("a")}), page({app("b"), app("b"), app("lib")})}), {}, {}, differs},
      {"an app lacking", containers({page({app("a")}), page({app("b")})}), {}, {}, differs},
      {"an app added", containers({page({app("a")}), page({app("b"), app("lib"), app("new")})}), {}, {}, differs},
      {"an excluded app may leave", containers({page({app("a")}), page({app("b")})}), {"lib"}, {}, std::nullopt},
      {"an excluded app still there", containers({page({app("a")}), page({app("b"), app("lib")})}), {"lib"}, {},
       differs},
      {"an excluded app kept by extra", containers({page({app("a")}), page({app("b"), app("lib")})}), {"lib"},
       {"lib"}, std::nullopt},
      {"extra held twice by the target", containers({page({app("a"), app("b")}), page({app("b"), app("lib")})}),
       {}, {"b"}, std::nullopt},
      {"extra brought back", containers({page({app("a"), app("old")}), page({app("b"), app("lib")})}), {},
       {"old"}, std::nullopt},
      {"extra held by neither", containers({page({app("a")}), page({app("b"), app("lib")})}), {}, {"none"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    const auto result = check_preservation(current, c.target, c.excluded, c.extra);
    // A case without an error expects acceptance.
    if (c.error) {
      EXPECT_EQ(failure(result), *c.error) << c.what;
    } else {
      EXPECT_TRUE(result.has_value()) << c.what;
    }
  }
}

}  // namespace
}  // namespace zpk::preserve
