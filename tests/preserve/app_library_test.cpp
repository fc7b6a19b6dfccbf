/*
 * Checks which installed apps app_library_ids reports as absent from a target layout, and when it
 * refuses to answer. Each test builds a current and a target layout and an inventory of installed
 * apps, then compares the sorted list or the error. An inventory is needed as soon as an app
 * leaves the layout, because that app must be known to be installed before it may go. The last
 * test also covers layout_app_ids, which collects the identifiers that a layout shows.
 */
#include "preserve/app_library.h"

#include <gtest/gtest.h>

#include "arrange/layouts.h"
#include "support/must.h"

namespace zpk::preserve {
namespace {

using namespace zpk::testing;
using List = std::optional<std::vector<std::string>>;

Json inventory(const char* apps) { return {{"apps", Json::parse(apps)}}; }

TEST(AppLibraryIdsTest, ListsInstalledAppsTheTargetDoesNotShow) {
  const Array current = containers({page({app("a")}), page({app("b"), app("c")})});
  const Array same = current;
  const Array without_c = containers({page({app("a")}), page({app("b")})});
  const Json apps = inventory(R"([
      {"CFBundleIdentifier": "c", "ApplicationType": "User"},
      {"CFBundleIdentifier": "z.library", "ApplicationType": "System"},
      {"CFBundleIdentifier": "a"}, {"CFBundleIdentifier": "b", "ApplicationType": null},
      {"CFBundleIdentifier": "m.hidden", "ApplicationType": "Hidden"},
      {"CFBundleIdentifier": "", "ApplicationType": "User"}, {"ApplicationType": "User"}])");
  // With no inventory and no app leaving, the result is an empty optional, not an error and not an
  // empty list.
  EXPECT_EQ(MUST(app_library_ids(current, same, nullptr)), List());
  // a, b and c are shown, "m.hidden" has a type that isn't counted, and the last two entries have
  // no usable identifier, which leaves "z.library". A missing or null type doesn't make the
  // inventory invalid.
  EXPECT_EQ(MUST(app_library_ids(current, same, &apps)), List({"z.library"}));
  EXPECT_EQ(MUST(app_library_ids(current, without_c, &apps)), List({"c", "z.library"}));
  const Json all_shown = inventory(R"([{"CFBundleIdentifier": "a"}, {"CFBundleIdentifier": "b"},
                                       {"CFBundleIdentifier": "c"}])");
  // Nothing is left over here, and that too gives the empty optional instead of an empty vector.
  EXPECT_EQ(MUST(app_library_ids(current, same, &all_shown)), List());
}

TEST(AppLibraryIdsTest, RefusesWhenTheInstalledAppsAreUnknownOrAnAppLeavesUninstalled) {
  const Array current = containers({page({app("a")}), page({app("b")})});
  const Array without_b = containers({page({app("a")}), page({})});
  const AppError unreadable("CONFLICT", "Could not read the installed apps");
  const AppError leaving("CONFLICT", "An app leaving the Home Screen is not installed");
  struct Case {
    const char* what;
    const Array& target;
    // An absent value becomes a null pointer in the call below, which keeps "no inventory" apart
    // from an inventory of the wrong shape.
    std::optional<Json> inventory;
    AppError error;
  };
  // An inventory in which no entry has an accepted type counts as unreadable, even when no app
  // leaves. Once it has usable entries, the leaving app b must be among them: an entry for b of
  // type "Plugin" is no better than none.
  const Case cases[] = {
      {"no inventory while an app leaves", without_b, std::nullopt, unreadable},
      {"no apps member", current, Json::object(), unreadable},
      {"apps not a list", current, Json{{"apps", 5}}, unreadable},
      {"only other application types", current, inventory(R"([{"CFBundleIdentifier": "a", "ApplicationType": "Internal"}])"),
       unreadable},
      {"the leaving app not installed", without_b, inventory(R"([{"CFBundleIdentifier": "a"}])"), leaving},
      {"the leaving app of another type", without_b,
       inventory(R"([{"CFBundleIdentifier": "a"}, {"CFBundleIdentifier": "b", "ApplicationType": "Plugin"}])"), leaving},
  };
  for (const Case& c : cases) {
    const auto result = app_library_ids(current, c.target, c.inventory ? &*c.inventory : nullptr);
    EXPECT_EQ(failure(result), c.error) << c.what;
  }
}

TEST(AppLibraryIdsTest, CountsOnlyAppLeavesByEitherIdentifier) {
  // An app whose bundle identifier is empty is shown by its display identifier; a web clip or a
  // widget naming an installed app does not show it, and a web clip that leaves is not looked up.
  const Array current = containers({page({web_clip("clip", "https://x.example/")}),
                                    page({item_of({{"bundleIdentifier", Value("")}, {"displayIdentifier", Value("d")}})})});
  const Array target = containers({page({}), page({item_of({{"bundleIdentifier", Value("")}, {"displayIdentifier", Value("d")}}),
                                                   widget("w", "small", "com.example.w"),
                                                   item_of({{"bundleIdentifier", Value("com.example.clip")}, {"webClipURL", Value("u")}})})});
  const Json apps = inventory(R"([{"CFBundleIdentifier": "d"}, {"CFBundleIdentifier": "com.example.w"},
                                  {"CFBundleIdentifier": "com.example.clip"}])");
  // d is shown, so it is not listed. The other two are named in the target just by a widget and a
  // web clip, so they are, in sorted order although the inventory has them the other way round.
  // The web clip "clip" leaves without being in the inventory, and the call still succeeds.
  EXPECT_EQ(MUST(app_library_ids(current, target, &apps)), List({"com.example.clip", "com.example.w"}));
  // One app adds both of its identifiers, so a lookup by either finds it.
  EXPECT_EQ(layout_app_ids(containers({page({item_of({{"bundleIdentifier", Value("b")}, {"displayIdentifier", Value("d")}})})})),
            (IdentitySet{"b", "d"}));
}

}  // namespace
}  // namespace zpk::preserve
