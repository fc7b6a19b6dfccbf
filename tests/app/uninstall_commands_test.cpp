/*
 * Runs the app deletion commands against a simulated phone, from the preview of a selection to the
 * confirmed commit. Preparing checks the selection and stores a plan under a token; committing
 * takes that plan and needs the owner's confirmation as well. The plans share one store with the
 * layout plans, so a token can reach the wrong commit, and that case is tried too.
 */
#include "app/uninstall_commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/change_harness.h"
#include "app/plan_commands.h"
#include "support/expect_error.h"
#include "support/file_contents.h"

namespace zpk::app {
namespace {

using testing::expect_error;

const char* const kExpired = "This preview has expired. Review the changes again.";

struct UninstallCommands : ChangeCommands {
  Result<Json> prepare(const SimPhone& phone, const std::string& dir,
                       std::vector<std::string> ids) {
    return h.run(
        device_prepare_uninstall(h.state, phone.udid, dir, std::move(ids), context(phone)));
  }
  // The confirmation has no default, so each test has to say whether the owner agreed.
  Result<Json> commit(const SimPhone& phone, const std::string& token, bool confirmed) {
    return h.run(device_commit_uninstall(h.state, token, confirmed, context(phone)));
  }
};

TEST_F(UninstallCommands, TheSelectionIsPreviewedInItsOrderAndDeletedOnConfirmation) {
  SimPhone phone;
  const std::string dir = read(phone);
  // A sort that ignores case would put com.example.notes first. Zeta.tool staying ahead of it
  // shows that the selection is not reordered that way.
  const Json reply = MUST(prepare(phone, dir, {"Zeta.tool", "com.example.notes"}));
  EXPECT_EQ(reply["apps"],
            (Json::array({{{"bundleId", "Zeta.tool"}, {"name", "Zeta"}},
                          {{"bundleId", "com.example.notes"}, {"name", "Notes Pro"}}})));
  const std::string token = reply["planToken"];
  EXPECT_EQ(token.size(), 36u);

  const Json result = MUST(commit(phone, token, true));
  EXPECT_EQ(result["outcome"], "verified");
  ASSERT_EQ(result["apps"].size(), 2u);
  EXPECT_EQ(result["apps"][0]["bundleId"], "Zeta.tool");
  const Json journal = parse_json(testing::slurp(result["journal"].get<std::string>())).value();
  EXPECT_EQ(journal["consent"], "Owner confirmed app deletion in the app's delete dialog");
  expect_error(commit(phone, token, true), "AUTH_REQUIRED", kExpired);
}

TEST_F(UninstallCommands, SelectionsThePlannerRefusesStoreNothing) {
  SimPhone phone;
  const std::string dir = read(phone);
  std::vector<std::string> many;
  // These 51 apps are one more than the limit. The refusal speaks of the number and not of unknown
  // apps, so the count is checked before the identifiers.
  for (int i = 0; i < 51; ++i) many.push_back("com.example.app" + std::to_string(i));
  expect_error(prepare(phone, dir, many), "UNSUPPORTED", "Choose between 1 and 50 apps");
  expect_error(prepare(phone, dir, {}), "UNSUPPORTED", "Choose between 1 and 50 apps");
  expect_error(prepare(phone, dir, {"com.apple.mobilesafari"}), "UNSUPPORTED",
               "Safari is a system app and can't be deleted here");
  expect_error(prepare(phone, (tmp / "elsewhere").string(), {"Zeta.tool"}), "CONFLICT",
               "Path is outside the app's data folder");
  EXPECT_EQ(stored_plans(), 0u);
}

TEST_F(UninstallCommands, TheTokenIsSpentByAnUnconfirmedCommitButNotByAFailedSessionCheck) {
  SimPhone phone;
  const std::string dir = read(phone);
  {
    const std::string token = MUST(prepare(phone, dir, {"Zeta.tool"}))["planToken"];
    // The plan is taken out before the confirmation is checked, so the owner needs a new preview
    // after saying no.
    expect_error(commit(phone, token, false), "AUTH_REQUIRED",
                 "Confirm that app data may be deleted. Nothing was deleted.");
    expect_error(commit(phone, token, true), "AUTH_REQUIRED", kExpired);
  }
  {
    const std::string token = MUST(prepare(phone, dir, {"Zeta.tool"}))["planToken"];
    h.backend.script("token?grant_type=refresh_token", {{"drop", true}});
    // Two hours on, the commit has to renew the session, and the drop scripted above makes that
    // fail before the plan is touched.
    h.clock.advance(std::chrono::hours(2));
    ASSERT_FALSE(commit(phone, token, true).has_value());
    EXPECT_EQ(stored_plans(), 1u);
    h.sign_in();
    // A deletion token given to the layout commit is burnt as another kind.
    expect_error(h.run(device_commit_apply(h.state, token, true, context(phone))), "AUTH_REQUIRED",
                 "This preview is for a different kind of change. Nothing was written.");
    expect_error(commit(phone, token, true), "AUTH_REQUIRED", kExpired);
  }
  const auto all = phone.requests();
  // Every commit in this test was refused, and none of them got as far as asking the phone to
  // delete an app.
  EXPECT_EQ(std::count(all.begin(), all.end(), "installation_proxy:Uninstall"), 0);
}

}  // namespace
}  // namespace zpk::app
