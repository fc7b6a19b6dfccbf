/*
 * Drives the commands that prepare and commit Home Screen layout changes and restores, against a
 * simulated phone and a scripted sign-in backend. A test reads the phone to get a snapshot folder,
 * prepares an arrangement or a restore from it, and hands the token in the reply to a commit.
 * Between the two calls the plan waits in the harness state, which all commands of one test share;
 * stored_plans counts what is waiting there. The tests at the end need no phone: they pass values
 * straight to the functions that reword a restore error and build a restore report.
 */
#include "app/plan_commands.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/change_harness.h"
#include "app/uninstall_commands.h"
#include "arrange/layouts.h"
#include "auth/commands.h"
#include "plist/codec.h"
#include "snapshot/hashes.h"
#include "snapshot/snapshot_store.h"
#include "support/expect_error.h"
#include "support/file_contents.h"

namespace zpk::app {
namespace {

namespace fs = std::filesystem;
using testing::expect_error;

const char* const kExpired = "This preview has expired. Review the changes again.";

// The helpers for prepare, commit and restore hand back the Result unopened, because tests also
// look at their failures. The helpers that only set the scene unwrap with MUST instead, since a
// failure there means the test never got to its subject.
struct PlanCommands : ChangeCommands {
  // The arrangement that swaps the first two items of the Dock of the snapshot.
  static Json swapped_dock(const std::string& snapshot_dir) {
    // The identity arrangement is built from the stored containers, so it names the same items in
    // the same places as the snapshot. Swapping two entries then leaves one difference for the
    // planner to find. The Dock needs at least two items for this.
    const snapshot::StoredState stored = MUST(snapshot::load_state(snapshot_dir));
    Json arrangement = testing::identity_arrangement(stored.layout.containers);
    std::swap(arrangement["dock"][0], arrangement["dock"][1]);
    return arrangement;
  }
  Result<Json> prepare(const SimPhone& phone, const std::string& dir, Json arrangement) {
    return h.run(
        device_prepare_apply(h.state, phone.udid, dir, std::move(arrangement), context(phone)));
  }
  // A stored preview that swaps the Dock's first two items; its token.
  std::string prepared_swap(const SimPhone& phone) {
    // The phone is read anew on each call, so the helper can be used again after a commit: a Dock
    // A, B becomes B, A, and the next call starts from B, A and asks for A, B. That is again a
    // real change with a token.
    const std::string dir = read(phone);
    const Json reply = MUST(prepare(phone, dir, swapped_dock(dir)));
    return reply["planToken"];
  }
  // With acknowledge left at false a Dock swap still goes through, while a plan with untested
  // changes is refused.
  Result<Json> commit(const SimPhone& phone, const std::string& token, bool acknowledge = false) {
    return h.run(device_commit_apply(h.state, token, acknowledge, context(phone)));
  }
  Result<Json> restore(const SimPhone& phone, const std::string& dir) {
    return h.run(device_prepare_restore(h.state, phone.udid, dir, context(phone)));
  }
  // Counts the layout writes that reached the phone, to show that a refusal came before any write.
  // The cast turns the signed result of std::count into the type that the tests compare with
  // unsigned numbers.
  static std::size_t count_set_icon_state(const SimPhone& phone) {
    const auto all = phone.requests();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), "springboard:setIconState"));
  }
  // The simulator's layout with its first page changed, as a file the phone can serve.
  std::string served_layout(const std::string& name,
                            const std::function<void(plist::Array& page)>& change) {
    // The fixture is read, changed in memory and written to the test's own folder, so the file in
    // the source tree stays as it is for other tests.
    const std::string bytes =
        testing::slurp(std::string(ZPK_SOURCE_DIR) + "/tests/sim/fixtures/iconstate.plist");
    plist::Value layout = MUST(plist::read(bytes));
    // Entry 1 of the outer array is the first page, after the Dock at entry 0. The callback gets
    // the page by reference, so its edit is part of the layout written below.
    change(*(*layout.as_array())[1].as_array());
    const fs::path path = tmp / name;
    testing::put(path, MUST(plist::write_xml(layout)));
    return path.string();
  }
  std::string layout_without_web_clip() {
    // The web clip "Example" is the page's last item.
    return served_layout("without-clip.plist", [](plist::Array& page) { page.pop_back(); });
  }
};

TEST_F(PlanCommands, APreviewThatChangesSomethingIsStoredAndCommittedOnce) {
  SimPhone phone;
  const std::string dir = read(phone);
  const Json reply = MUST(prepare(phone, dir, swapped_dock(dir)));
  // An arrangement is compared with the snapshot it was made from, so the baseline is the folder
  // passed in. A restore differs: it takes a new snapshot as its baseline.
  EXPECT_EQ(reply["baselineSnapshot"], dir);
  EXPECT_EQ(reply["unchanged"], false);
  EXPECT_TRUE(reply["report"]["changes"].contains("moveWithinDock"));
  const std::string token = reply["planToken"];
  EXPECT_EQ(token.size(), 36u);
  EXPECT_EQ(stored_plans(), 1u);

  const Json result = MUST(commit(phone, token));
  EXPECT_EQ(result["outcome"], "verified");
  // The journal entry of the result is a path. Reading the file shows that the consent was
  // recorded on disk.
  const Json journal = parse_json(testing::slurp(result["journal"].get<std::string>())).value();
  EXPECT_EQ(journal["consent"], "Approved in the app's review dialog by the signed-in owner");
  // The token is spent.
  expect_error(commit(phone, token), "AUTH_REQUIRED", kExpired);
  expect_error(commit(phone, ""), "AUTH_REQUIRED", kExpired);
}

TEST_F(PlanCommands, APreviewThatChangesNothingStoresNothing) {
  SimPhone phone;
  const std::string dir = read(phone);
  const snapshot::StoredState stored = MUST(snapshot::load_state(dir));
  const Json reply =
      MUST(prepare(phone, dir, testing::identity_arrangement(stored.layout.containers)));
  EXPECT_EQ(reply["unchanged"], true);
  EXPECT_EQ(reply["planToken"], "");
  EXPECT_EQ(stored_plans(), 0u);
  // A path outside the data folder is refused by the planner once the gate has passed.
  expect_error(prepare(phone, (tmp / "elsewhere").string(), swapped_dock(dir)), "CONFLICT",
               "Path is outside the app's data folder");
  // A malformed UDID is refused by the gate's probe before anything is planned.
  expect_error(h.run(device_prepare_apply(h.state, "zz", dir, swapped_dock(dir), context(phone))),
               "CONFLICT", "Invalid device identifier");
  // Both refusals came before anything was stored, so the count has not moved.
  EXPECT_EQ(stored_plans(), 0u);
}

TEST_F(PlanCommands, ATokenIsSpentByAnyCommitThatGetsPastTheSessionCheck) {
  SimPhone phone;
  {
    // A commit whose session check fails leaves the plan usable.
    const std::string token = prepared_swap(phone);
    // It takes both steps to fail the session check: the clock jump makes the commit ask for a new
    // access token, and the scripted drop makes that request fail. The script has to be in place
    // before the commit.
    h.backend.script("token?grant_type=refresh_token", {{"drop", true}});
    h.clock.advance(std::chrono::hours(2));
    ASSERT_FALSE(commit(phone, token).has_value());
    EXPECT_EQ(stored_plans(), 1u);
    // A new sign-in keeps the waiting plans, so the same token still works. Only the sign-out in
    // the next test clears them.
    h.sign_in();
    EXPECT_EQ(MUST(commit(phone, token))["outcome"], "verified");
  }
  {
    // A commit refused by the write gate spends it: here the phone is gone.
    const std::string token = prepared_swap(phone);
    // The context points at a socket that does not exist, so the failure comes after the session
    // check, when the plan has already been taken out of the store. The retry below uses a working
    // context and still finds nothing.
    const writer::WriteContext gone = context((tmp / "no-usbmuxd").string());
    expect_error(h.run(device_commit_apply(h.state, token, false, gone)),
                 "APPLE_SERVICE_UNAVAILABLE", "Cannot reach the macOS iPhone service (usbmux)");
    expect_error(commit(phone, token), "AUTH_REQUIRED", kExpired);
  }
  {
    // A layout token given to the deletion commit is burnt as another kind.
    const std::string token = prepared_swap(phone);
    // The confirmation is given as true, so that the kind of the plan is the only reason left to
    // refuse.
    expect_error(h.run(device_commit_uninstall(h.state, token, true, context(phone))),
                 "AUTH_REQUIRED",
                 "This preview is for a different kind of change. Nothing was written.");
    expect_error(commit(phone, token), "AUTH_REQUIRED", kExpired);
  }
}

TEST_F(PlanCommands, SignOutExpiresEveryTokenAlsoAfterANewSignIn) {
  SimPhone phone;
  const std::string first = prepared_swap(phone);
  // The second preview does not replace the first. With two plans waiting, the test can tell a
  // cleared store from one that lost only its newest plan.
  const std::string second = prepared_swap(phone);
  EXPECT_EQ(stored_plans(), 2u);
  MUST(h.run(auth::auth_sign_out(h.state)));
  // Without this sign-in the commits would fail for want of a session and say nothing about the
  // plans.
  h.sign_in();
  for (const std::string& token : {first, second}) {
    expect_error(commit(phone, token), "AUTH_REQUIRED", kExpired);
  }
  EXPECT_EQ(count_set_icon_state(phone), 0u);
}

TEST_F(PlanCommands, ARestoreOfWhatThePhoneShowsChangesNothingButLeavesItsSnapshot) {
  SimPhone phone;
  const std::string dir = read(phone);
  const Json reply = MUST(restore(phone, dir));
  EXPECT_EQ(reply["unchanged"], true);
  EXPECT_EQ(reply["planToken"], "");
  EXPECT_EQ(reply["preview"], Json::array());
  // The whole report is compared: when nothing changes, its four entries are present and empty,
  // not left out.
  EXPECT_EQ(reply["report"], (Json{{"blocked", Json::array()},
                                   {"changes", Json::object()},
                                   {"experimental", Json::array()},
                                   {"unvalidated", Json::array()}}));
  const std::string baseline = reply["baselineSnapshot"];
  // A restore reads the phone again and compares against that read, not against the folder it was
  // given. The read is kept as a snapshot even when no plan comes of it.
  EXPECT_NE(baseline, dir);
  EXPECT_EQ(MUST(snapshot::read_meta(baseline))["label"], "prerestore");
  EXPECT_TRUE(reply["layouts"].contains("current"));
  EXPECT_EQ(stored_plans(), 0u);
}

TEST_F(PlanCommands, ARestoreThatKeepsNewItemsNeedsTheAcknowledgement) {
  // The snapshot predates the web clip that the phone now shows.
  std::string saved;
  {
    // Both phones use the simulator's default udid, so the saved snapshot counts as one of the
    // second phone's own. The snapshot lies in the data folder and outlasts the phone of this
    // block.
    SimPhone before(Json{{"layout_file", layout_without_web_clip()}});
    saved = read(before);
  }
  SimPhone phone;
  const Json reply = MUST(restore(phone, saved));
  EXPECT_EQ(reply["unchanged"], false);
  // An entry in this list is what makes the commit below ask for an acknowledgement.
  EXPECT_EQ(reply["report"]["experimental"], Json::array({"keepNewAtEnd"}));
  EXPECT_EQ(reply["addedAtEnd"], Json::array({"Example"}));
  EXPECT_EQ(reply["report"]["changes"]["keepNewAtEnd"], reply["addedAtEnd"]);
  EXPECT_EQ(reply["leftOut"], Json::array());
  EXPECT_EQ(MUST(snapshot::read_meta(reply["baselineSnapshot"].get<std::string>()))["label"],
            "prerestore");
  const std::string token = reply["planToken"];

  // The plan is taken before the acknowledgement is looked at, so this refusal spends the token.
  // Trying again with the acknowledgement comes too late.
  expect_error(commit(phone, token), "AUTH_REQUIRED",
               "Untested changes need your acknowledgement. Nothing was written.");
  expect_error(commit(phone, token, true), "AUTH_REQUIRED", kExpired);

  // With the acknowledgement a new preview is written.
  const std::string again = MUST(restore(phone, saved))["planToken"];
  EXPECT_EQ(MUST(commit(phone, again, true))["outcome"], "verified");
}

TEST_F(PlanCommands, ARestoreOfTheNewestSnapshotPutsUnidentifiedWidgetsBack) {
  // The first page opens with a medium widget and the fixture's small one, neither of them with
  // an identifier. After the second read the owner swaps the two on the phone.
  const std::string layout = served_layout("widgets.plist", [](plist::Array& page) {
    page.insert(page.begin(),
                testing::widget("", "medium", "com.apple.news", "com.apple.news.today"));
  });
  // The reads are counted: read() makes the first and the unchanged restore the second, so the
  // next restore is the first to see the swapped widgets. One more read in between would break
  // this test.
  SimPhone phone(Json{{"layout_file", layout}, {"owner_edit_after", 2}});
  const std::string newest = read(phone);

  // While the phone shows what the snapshot holds, there is nothing to write.
  const Json same = MUST(restore(phone, newest));
  EXPECT_EQ(same["unchanged"], true);
  EXPECT_EQ(same["planToken"], "");

  const Json reply = MUST(restore(phone, newest));
  EXPECT_EQ(reply["unchanged"], false);
  EXPECT_EQ(reply["report"]["blocked"], Json::array());
  // Putting back widgets without identifiers counts neither as blocked nor as untested, so the
  // commit below passes without an acknowledgement.
  EXPECT_EQ(reply["report"]["experimental"], Json::array());
  const Json result = MUST(commit(phone, reply["planToken"]));
  EXPECT_EQ(result["outcome"], "verified");
  // The phone shows the snapshot's arrangement again, each widget back in its place.
  auto hash_of = [](const std::string& dir) {
    // Only the containers go into the hash, so two snapshots with different folders and metadata
    // compare equal when their arrangement is the same.
    return MUST(snapshot::state_hash(MUST(snapshot::load_state(dir)).layout.containers));
  };
  EXPECT_EQ(hash_of(result["postSnapshot"]), hash_of(newest));
}

TEST_F(PlanCommands, ARestoreAcrossDevicesIsRefused) {
  std::string other;
  {
    // Only the udid is set, so the layouts agree and the refusal can't come from differing items.
    SimPhone another(Json{{"udid", "00008110-00000000000000A1"}});
    other = read(another);
  }
  SimPhone phone;
  expect_error(restore(phone, other), "CONFLICT", "Snapshots are from different devices");
  EXPECT_EQ(stored_plans(), 0u);
}

TEST(RestoreError, OnlyTheItemsDifferRefusalIsRenamed) {
  const std::string sentence =
      "This snapshot can't be restored exactly because the apps on your Home Screen changed "
      "since it was saved";
  // Renaming takes both the CONFLICT code and a message about differing items; the last two rows
  // each lack one of these. Counts in parentheses are carried over together with their full stop,
  // and without them the sentence stands alone.
  const struct {
    AppError in;
    AppError out;
  } cases[] = {
      {{"CONFLICT",
        "Items differ between baseline and current layout (2 item(s) on the phone now "
        "that weren't in that snapshot, 1 missing)."},
       {"RESTORE_ITEMS_DIFFER",
        sentence + " (2 item(s) on the phone now that weren't in that snapshot, 1 missing)."}},
      {{"CONFLICT", "Items differ somehow"}, {"RESTORE_ITEMS_DIFFER", sentence}},
      {{"CONFLICT", "Snapshots are from different devices"},
       {"CONFLICT", "Snapshots are from different devices"}},
      {{"UNSUPPORTED", "Items differ between baseline and current layout (1 x)"},
       {"UNSUPPORTED", "Items differ between baseline and current layout (1 x)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(restore_error(c.in), c.out) << c.in.message;
}

TEST(RestoreReport, KindsAreSortedButTheUntestedOnesKeepTheirOrder) {
  const Json names = Json::array({"A"});
  const Json report = restore_report(names, names, names, names, names);
  // Sorted by name, newAppsToLibrary would come second. It stays last here because an array keeps
  // the order of insertion, while the object compared below sorts its keys.
  EXPECT_EQ(report["experimental"],
            Json::array({"keepNewAtEnd", "replaceWebClip", "newAppsToLibrary"}));
  EXPECT_EQ(dump_compact(report["changes"]),
            R"({"keepNewAtEnd":["A"],"leaveOutGone":["A"],"newAppsToLibrary":["A"],)"
            R"("replaceWebClip":["A"],"returnToHomeScreen":["A"]})");
  const Json none = Json::array();
  // Kinds with an empty list are left out. The two that remain are leaveOutGone and
  // returnToHomeScreen, and neither counts as untested.
  const Json returned_only = restore_report(names, names, none, none, none);
  EXPECT_EQ(returned_only["experimental"], Json::array());
  EXPECT_EQ(returned_only["changes"].size(), 2u);
}

}  // namespace
}  // namespace zpk::app
