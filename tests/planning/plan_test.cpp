/*
 * Checks that planning an arrangement from a snapshot folder on disk yields the right plan, hashes
 * and change report, and that faults are reported in a fixed order. The plan tests write their
 * folders through SnapshotFolders, which must outlive the calls because it holds the data folder,
 * and pass the path with a JSON arrangement to plan_arrangement. Expected hashes come from
 * in-memory layouts through state_hash, so the layout read back from disk has to equal the one
 * written.
 */
#include "planning/plan.h"

#include <gtest/gtest.h>

#include "arrange/layouts.h"
#include "planning/snapshot_folders.h"
#include "snapshot/hashes.h"
#include "support/must.h"

namespace zpk::planning {
namespace {

using namespace zpk::testing;

TEST(MetaDeviceRefTest, TakesAnyStringAndRefusesEverythingElse) {
  EXPECT_EQ(MUST(meta_device_ref(json(R"({"deviceRef": "dev-0123456789ab"})"))), "dev-0123456789ab");
  EXPECT_EQ(MUST(meta_device_ref(json(R"({"deviceRef": ""})"))), "");
  // The last case is an array holding the member's name as a plain element, so the name alone
  // isn't enough: the top level must be an object.
  for (const char* meta : {R"({"deviceRef": 5})", R"({"deviceRef": null})", "{}", R"(["deviceRef"])"}) {
    EXPECT_EQ(failure(meta_device_ref(json(meta))),
              AppError("SNAPSHOT_FAILED", "The snapshot has no device reference"))
        << meta;
  }
}

TEST(PlanArrangementTest, RepeatingTheSnapshotIsUnchanged) {
  SnapshotFolders folders;
  const Array layout = standard_layout();
  const Json metrics = {{"homeScreenIconRows", 6}};
  const std::string dir = folders.write(layout, std::nullopt, {{"deviceRef", kDeviceRef}, {"metrics", metrics}});
  const Json arrangement = identity_arrangement(layout);

  const ArrangementPreview preview = MUST(plan_arrangement(dir, arrangement));
  EXPECT_TRUE(preview.unchanged);
  EXPECT_EQ(preview.report["changes"], Json::object());
  EXPECT_EQ(preview.plan.device_reference, kDeviceRef);
  EXPECT_EQ(preview.plan.snapshot_dir, dir);
  EXPECT_EQ(preview.plan.baseline_hash, MUST(snapshot::state_hash(layout)));
  EXPECT_EQ(preview.plan.target_hash, preview.plan.baseline_hash);
  const auto& detail = std::get<ArrangementDetail>(preview.plan.detail);
  EXPECT_EQ(detail.arrangement, arrangement);
  EXPECT_EQ(detail.metrics, metrics);
}

TEST(PlanArrangementTest, AChangeCarriesItsTargetHashAndReport) {
  SnapshotFolders folders;
  const Array layout = containers({page({}), page({app("a"), app("b")})});
  // The folder text is kept as given, even when it names the folder in a roundabout way.
  const std::string dir = folders.write(layout, std::nullopt, {{"deviceRef", ""}});
  const std::string roundabout = dir + "/./";
  // A ref is "container.index" with the dock as container 0, so "1.1" is b and "1.0" is a: the
  // page comes out as b, a.
  const ArrangementPreview preview =
      MUST(plan_arrangement(roundabout, json(R"({"pages": [[{"ref":"1.1"},{"ref":"1.0"}]]})")));
  EXPECT_FALSE(preview.unchanged);
  EXPECT_EQ(preview.plan.snapshot_dir, roundabout);
  EXPECT_EQ(preview.plan.device_reference, "");
  EXPECT_EQ(preview.plan.target_hash,
            MUST(snapshot::state_hash(containers({page({}), page({app("b"), app("a")})}))));
  EXPECT_EQ(preview.report["changes"], json(R"({"moveWithinPage": ["page 1"]})"));
  // No metrics in the metadata: the builder's defaults, and null in the plan.
  EXPECT_EQ(std::get<ArrangementDetail>(preview.plan.detail).metrics, Json(nullptr));
}

TEST(PlanArrangementTest, ReportsSnapshotThenBuilderThenDeviceFailures) {
  SnapshotFolders folders;
  const Array layout = containers({page({}), page({app("a")})});
  const std::string no_device = folders.write(layout, std::nullopt, {{"deviceRef", 7}});
  const Json same = identity_arrangement(layout);
  // Two faults at once, an empty page list and a numeric device reference: the builder's error
  // wins because it runs first.
  EXPECT_EQ(failure(plan_arrangement(no_device, json(R"({"pages": []})"))),
            AppError("UNSUPPORTED", "The Home Screen needs at least one page"));
  EXPECT_EQ(failure(plan_arrangement(no_device, same)),
            AppError("SNAPSHOT_FAILED", "The snapshot has no device reference"));
  EXPECT_EQ(failure(plan_arrangement((folders.root.path / "..").string(), same)),
            AppError("CONFLICT", "Path is outside the app's data folder"));
  // Spoils the stored hash after the folder was written. This comes last because no_device must
  // still be readable for the checks above.
  put(std::filesystem::path(no_device) / "iconstate.raw.plist", "changed");
  EXPECT_EQ(failure(plan_arrangement(no_device, json(R"({"pages": []})"))),
            AppError("SNAPSHOT_FAILED", "Snapshot raw file hash does not match its metadata"));
}

}  // namespace
}  // namespace zpk::planning
