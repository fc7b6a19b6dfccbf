/*
 * Checks how an app inventory is read and how an uninstall plan is built from it. SnapshotFolders
 * writes a layout and an optional inventory into a folder, and the tests pass that folder's path
 * to app_list or plan_uninstall. app_display_name is tested on single records, and its fallback
 * order shows again in the listed names, the planned names and the refusal messages. Failures are
 * compared by code and message together, so a reworded message breaks these tests.
 */
#include "planning/uninstall.h"

#include <gtest/gtest.h>

#include "arrange/layouts.h"
#include "planning/snapshot_folders.h"
#include "support/must.h"

namespace zpk::planning {
namespace {

using namespace zpk::testing;

// The name is looked up in the order CFBundleDisplayName, CFBundleName, CFBundleIdentifier, then
// the fixed text "App". An empty string or a value that isn't a string, such as 5, counts as
// absent, and a record that isn't an object goes straight to "App".
TEST(AppDisplayNameTest, TakesTheFirstNonEmptyName) {
  struct Case {
    const char* record;
    const char* name;
  };
  const Case cases[] = {
      {R"({"CFBundleDisplayName": "Maps+", "CFBundleName": "Maps", "CFBundleIdentifier": "m"})", "Maps+"},
      {R"({"CFBundleDisplayName": "", "CFBundleName": "Maps", "CFBundleIdentifier": "m"})", "Maps"},
      {R"({"CFBundleDisplayName": 5, "CFBundleIdentifier": "com.example.m"})", "com.example.m"},
      {R"({"CFBundleIdentifier": ""})", "App"},
      {"[]", "App"},
  };
  for (const Case& c : cases) EXPECT_EQ(app_display_name(json(c.record)), c.name) << c.record;
}

// Names are compared in lower case, so "Alpha" and "alpha" tie and come out with alpha1 before
// alpha2. "Éclair" follows "beta" because the bytes of its first letter are above ASCII.
TEST(AppListTest, ListsInstalledAppsSortedByLowerCasedName) {
  SnapshotFolders folders;
  // One app lies directly on a page and one inside a folder, since both must count as being on the
  // home screen.
  const Array layout = containers({page({app("com.example.alpha2")}),
                                   page({folder("F", {page({app("com.example.beta")})})})});
  const std::string dir = folders.write(layout, json(R"({"apps": [
      {"CFBundleIdentifier": "com.example.beta", "CFBundleName": "beta", "ApplicationType": "User"},
      {"CFBundleIdentifier": "com.example.alpha1", "CFBundleName": "Alpha", "ApplicationType": "System",
       "IsPlaceholder": true},
      {"CFBundleIdentifier": "com.example.alpha2", "CFBundleName": "alpha", "IsDemotedApp": 1},
      {"CFBundleName": "no identifier"},
      {"CFBundleIdentifier": "com.example.eclair", "CFBundleName": "Éclair", "IsPlaceholder": false,
       "IsDemotedApp": 0}]})"));
  // The record without an identifier is dropped. A missing type gives null and, like "System",
  // makes the app not deletable. Either flag marks an app as offloaded: IsPlaceholder does it for
  // alpha1, and IsDemotedApp, given as the number 1, does it for alpha2.
  EXPECT_EQ(MUST(app_list(dir)), json(R"([
      {"bundleId": "com.example.alpha1", "deletable": false, "name": "Alpha", "offloaded": true,
       "onHomeScreen": false, "type": "System"},
      {"bundleId": "com.example.alpha2", "deletable": false, "name": "alpha", "offloaded": true,
       "onHomeScreen": true, "type": null},
      {"bundleId": "com.example.beta", "deletable": true, "name": "beta", "offloaded": false,
       "onHomeScreen": true, "type": "User"},
      {"bundleId": "com.example.eclair", "deletable": false, "name": "Éclair", "offloaded": false,
       "onHomeScreen": false, "type": null}])"));
}

TEST(AppListTest, NeedsAnInventory) {
  SnapshotFolders folders;
  const std::string dir = folders.write(containers({page({}), page({})}), std::nullopt);
  EXPECT_EQ(failure(app_list(dir)), AppError("CONFLICT", "This snapshot has no app inventory"));
}

// The plan keeps the order of the selection, not that of the inventory: b comes before a. App b
// has no name, so its identifier stands in. If the first record of a counted, it would be a system
// app and the whole plan would be refused.
TEST(PlanUninstallTest, PlansTheSelectedUserApps) {
  SnapshotFolders folders;
  const std::string dir = folders.write(containers({page({}), page({})}), json(R"({"apps": [
      {"CFBundleIdentifier": "com.example.a", "CFBundleDisplayName": "Old A", "ApplicationType": "System"},
      {"CFBundleIdentifier": "com.example.b", "ApplicationType": "User"},
      {"CFBundleIdentifier": "com.example.a", "CFBundleDisplayName": "A", "ApplicationType": "User"}]})"));
  const Plan plan = MUST(plan_uninstall(dir, {"com.example.b", "com.example.a"}));
  EXPECT_EQ(plan.device_reference, kDeviceRef);
  EXPECT_EQ(plan.snapshot_dir, dir);
  EXPECT_EQ(plan.baseline_hash, "");
  EXPECT_EQ(plan.target_hash, "");
  // The last record of an identifier counts.
  EXPECT_EQ(std::get<UninstallDetail>(plan.detail).selected_apps,
            (std::vector<Json>{{{"bundleId", "com.example.b"}, {"name", "com.example.b"}},
                               {{"bundleId", "com.example.a"}, {"name", "A"}}}));
}

// Cases with two problems fix which one is reported: the size of the selection, then duplicates,
// then the folder and its inventory, then the apps, and the device reference last. Apps are
// checked one by one in selection order, so {"com.apple.Maps", "missing"} reports Maps, while
// "missing" placed before Maps reports the missing app.
TEST(PlanUninstallTest, RefusesInTheOrderOfItsSteps) {
  SnapshotFolders folders;
  Json apps = json(R"({"apps": [{"CFBundleIdentifier": "com.apple.Maps", "CFBundleName": "Maps",
                                 "ApplicationType": "System"}, {"CFBundleIdentifier": "nameless"}]})");
  // Fifty installed user apps make the largest selection allowed; one more identifier gives the
  // smallest that is too large.
  std::vector<std::string> fifty;
  for (int i = 0; i < 50; ++i) {
    fifty.push_back("com.example.u" + std::to_string(i));
    apps["apps"].push_back({{"CFBundleIdentifier", fifty.back()}, {"ApplicationType", "User"}});
  }
  const Array l = containers({page({}), page({})});
  const std::string dir = folders.write(l, apps);
  const std::string no_inventory = folders.write(l, std::nullopt);
  // A deviceRef of false is present but no usable reference, and it is refused like a missing one.
  const std::string no_device = folders.write(l, apps, json(R"({"deviceRef": false})"));
  std::vector<std::string> fifty_one = fifty;
  fifty_one.push_back("com.example.more");
  const std::string outside = (folders.root.path / "..").string();
  struct Case {
    const char* what;
    std::string folder;
    std::vector<std::string> selection;
    AppError error;
  };
  const Case cases[] = {
      {"none", dir, {}, AppError("UNSUPPORTED", "Choose between 1 and 50 apps")},
      {"fifty-one", dir, fifty_one, AppError("UNSUPPORTED", "Choose between 1 and 50 apps")},
      {"twice, before any file", outside, {"a", "a"}, AppError("CONFLICT", "App list malformed")},
      {"the snapshot files", outside, {"a"}, AppError("CONFLICT", "Path is outside the app's data folder")},
      {"no inventory", no_inventory, {"a"}, AppError("CONFLICT", "This snapshot has no app inventory")},
      {"not installed", dir, {"com.example.u0", "missing", "com.apple.Maps"},
       AppError("CONFLICT", "An app in the selection is not installed")},
      {"a system app", dir, {"com.apple.Maps", "missing"},
       AppError("UNSUPPORTED", "Maps is a system app and can't be deleted here")},
      {"an app without a type", dir, {"nameless"},
       AppError("UNSUPPORTED", "nameless is a system app and can't be deleted here")},
      {"the device reference last", no_device, {"missing"}, AppError("CONFLICT", "An app in the selection is not installed")},
      {"no device reference", no_device, {"com.example.u1"},
       AppError("SNAPSHOT_FAILED", "The snapshot has no device reference")},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(plan_uninstall(c.folder, c.selection)), c.error) << c.what;
  // The upper bound is inclusive: the same fifty apps that fail with one more added are planned in
  // full.
  EXPECT_EQ(std::get<UninstallDetail>(MUST(plan_uninstall(dir, fifty)).detail).selected_apps.size(), 50u);
}

}  // namespace
}  // namespace zpk::planning
