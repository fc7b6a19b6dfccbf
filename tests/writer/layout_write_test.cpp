/*
 * Applies layout plans to a simulated phone and checks three things against each other: the
 * answer, the requests the phone logged and the journal on disk. A plan is made from a read of the
 * phone, then apply_plan takes a "preapply" read, sends the layout and reads back up to five
 * times, as post0 to post4. The scenarios count requests in that order: getIconState number one
 * belongs to the preview, number two to the preapply read and number three to post0. Refusals
 * before sending must leave setIconState uncalled, while trouble afterwards shows up as an outcome
 * or an unknown result.
 */
#include "writer/layout_write.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "planning/restore_plan.h"
#include "snapshot/data_paths.h"
#include "snapshot/hashes.h"
#include "support/expect_error.h"
#include "writer/harness.h"

namespace zpk::writer {
namespace {

namespace fs = std::filesystem;
using testing::expect_error;

constexpr const char* kConsent = "Approved in the app's review dialog by the signed-in owner";

struct LayoutWrite : WriterHarness {
  // The acknowledgement matters for plans with untested choices, so it defaults to false and the
  // other tests run without it.
  Result<Json> apply(const SimPhone& phone, const planning::Plan& plan, bool acknowledged = false) {
    return run(apply_plan(phone.udid, plan, kConsent, acknowledged, context(phone)));
  }
  // For tests that need to change the context first, such as a shorter wait for the lock.
  Result<Json> apply(const SimPhone& phone, const planning::Plan& plan, const WriteContext& c) {
    return run(apply_plan(phone.udid, plan, kConsent, false, c));
  }
  // A layout file for the phone to serve.
  std::string layout_file(const plist::Array& layout, const char* name) {
    const fs::path path = tmp / name;
    testing::put(path, MUST(plist::write_xml(plist::Value(layout))));
    return path.string();
  }
  // The label tells which read made a snapshot, for example "preapply" or "post0", so a test can
  // check that a path in an answer or event names the right one.
  static std::string label_of(const std::string& snapshot_dir) {
    return MUST(snapshot::read_meta(snapshot_dir))["label"];
  }
};

TEST_F(LayoutWrite, APhoneThatTakesTheLayoutIsVerifiedAtTheFirstReadBack) {
  SimPhone phone;
  const planning::Plan plan = swap_plan(phone);
  const Json answer = MUST(apply(phone, plan));

  EXPECT_EQ(answer["outcome"], "verified");
  ASSERT_EQ(answer["observations"].size(), 1u);
  const Json& seen = answer["observations"][0];
  EXPECT_EQ(seen["attempt"], 0);
  // The read-back matches the plan's target hash, which is what ends the reading after attempt 0.
  EXPECT_EQ(seen["structural"], plan.target_hash);
  EXPECT_EQ(answer["postSnapshot"], seen["snapshot"]);
  EXPECT_EQ(label_of(answer["postSnapshot"]), "post0");
  EXPECT_EQ(answer["differenceFromTarget"], Json::array());
  // SpringBoard never answers setIconState: the write still counts as sent.
  EXPECT_EQ(answer["send"]["replyReceived"], false);
  // The harness cuts the wait for a reply to 300 ms, so this expected timeout costs little.
  EXPECT_EQ(answer["send"]["replyWait"], "TimeoutError");

  // The read of the preview, the "preapply" read and post0; post1 to post4 are never made.
  EXPECT_EQ(count(phone, "springboard:getIconState"), 3u);
  EXPECT_EQ(count(phone, "springboard:setIconState"), 1u);

  const Json journal = journal_of(answer);
  EXPECT_EQ(states_of(journal), (std::vector<std::string>{"validating", "appLibraryListBuilt",
                                                          "writing", "verifying", "verified"}));
  EXPECT_EQ(journal["kind"], "arrangement");
  EXPECT_EQ(journal["consent"], kConsent);
  EXPECT_EQ(journal["state"], "verified");
  const Json& events = journal["events"];
  EXPECT_EQ(events[0]["fromSnapshot"], plan.snapshot_dir);
  EXPECT_EQ(label_of(events[0]["preSnapshot"]), "preapply");
  // The phone holds one installed app that no page shows.
  EXPECT_EQ(events[1]["appLibraryCount"], 1);
  // The message takes the "dict" form here because there is an App Library list to send along with
  // the layout.
  EXPECT_EQ(events[2]["form"], "dict");
  EXPECT_EQ(events[3]["send"], answer["send"]);
  // The final event is the answer itself plus the recorder's "at" and "state"; with those two
  // removed the rest must be equal.
  Json copy = events[4];
  copy.erase("at");
  copy.erase("state");
  EXPECT_EQ(copy, answer);
  EXPECT_FALSE(lock.held());
}

TEST_F(LayoutWrite, WithEveryInstalledAppShownTheMessageIsTheList) {
  // Only apps that the layout shows are installed: there is no App Library list to send.
  const Json apps = Json::array(
      {{{"CFBundleIdentifier", "com.example.notes"}, {"ApplicationType", "User"}},
       {{"CFBundleIdentifier", "com.apple.mobilesafari"}, {"ApplicationType", "System"}}});
  SimPhone phone(Json{{"apps", apps}});
  const Json answer = MUST(apply(phone, swap_plan(phone)));
  EXPECT_EQ(answer["outcome"], "verified");
  const Json journal = journal_of(answer);
  // Without an App Library list there is no appLibraryListBuilt event, so "writing" moves up from
  // index 2 to index 1.
  EXPECT_EQ(states_of(journal),
            (std::vector<std::string>{"validating", "writing", "verifying", "verified"}));
  EXPECT_EQ(journal["events"][1]["form"], "list");
}

TEST_F(LayoutWrite, APhoneThatIgnoresTheMessageIsUnchangedAfterFiveReads) {
  SimPhone phone(Json{{"ignore_set_icon_state", true}});
  const planning::Plan plan = swap_plan(phone);
  const Json answer = MUST(apply(phone, plan));
  EXPECT_EQ(answer["outcome"], "unchanged");
  ASSERT_EQ(answer["observations"].size(), 5u);
  // A layout that still equals the baseline does not end the reading early, since the phone might
  // yet apply the message; all five attempts are used.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(answer["observations"][i]["attempt"], i);
    EXPECT_EQ(answer["observations"][i]["structural"], plan.baseline_hash);
  }
  // The snapshot reported is that of the last read-back.
  EXPECT_EQ(label_of(answer["postSnapshot"]), "post4");
  // "before" is what the target holds at the position, "after" what the phone shows.
  EXPECT_EQ(
      answer["differenceFromTarget"],
      (Json::array({{{"after", "Phone"}, {"before", "Safari"}, {"container", 0}, {"index", 0}},
                    {{"after", "Safari"}, {"before", "Phone"}, {"container", 0}, {"index", 1}}})));
  EXPECT_EQ(journal_of(answer)["state"], "unchanged");
}

TEST_F(LayoutWrite, APhoneEditedSincePreviewIsRefusedWithNothingSent) {
  // The owner rearranges the phone after the preview's read.
  SimPhone phone(Json{{"owner_edit_after", 1}});
  // The edit takes effect after one read: the preview gets the old layout and the preapply read
  // the edited one, so the plan's baseline no longer matches.
  const planning::Plan plan = swap_plan(phone);
  const Result<Json> answer = apply(phone, plan);
  expect_error(answer, "CONFLICT",
               "Phone layout changed since the plan was made; nothing was written");
  EXPECT_EQ(count(phone, "springboard:setIconState"), 0u);
  const std::vector<Json> all = journals(phone);
  ASSERT_EQ(all.size(), 1u);
  // The refusal comes straight after "validating", before an App Library list is built.
  EXPECT_EQ(states_of(all[0]), (std::vector<std::string>{"validating", "failedBeforeWrite"}));
  EXPECT_EQ(all[0]["events"][1]["reason"], "phone layout changed");
  EXPECT_EQ(all[0]["state"], "failedBeforeWrite");
  EXPECT_FALSE(lock.held());
}

TEST_F(LayoutWrite, RefusalsBeforeSendingSayNothingWasWritten) {
  SimPhone phone;
  const std::string dir = read(phone);
  // The plans share one read. That works because nothing is sent in this test, so the phone stays
  // on the baseline they were made from.
  auto plan_of = [&](Json arrangement) {
    return MUST(planning::plan_arrangement(dir, arrangement)).plan;
  };
  Json empty_page = swapped_dock(dir);
  empty_page["pages"].push_back(Json::array());
  // Removing the Calculator from its folder: the phone does not list it as installed.
  Json calculator_removed = swapped_dock(dir);
  Json& folder_page = calculator_removed["pages"][0][2]["pages"][0];
  // A ref is a path of indexes: container 1 (the Dock is 0, so this is pages[0]), item 2, folder
  // page 0, item 0. The check stops the test if the fixture changes and another app would be
  // removed.
  ASSERT_EQ(folder_page[0]["ref"], "1.2.0.0");
  folder_page.erase(folder_page.begin());
  // The app is taken off its page and listed as removed, so the arrangement still accounts for it.
  calculator_removed["removed"] = Json::array({{{"ref", "1.2.0.0"}}});
  planning::Plan tampered = plan_of(swapped_dock(dir));
  // The changes themselves stay valid; just the approved hash differs from the one computed when
  // the plan is applied.
  tampered.target_hash = std::string(64, '0');

  const struct {
    const char* name;
    planning::Plan plan;
    const char* code;
    const char* message;
    const char* reason;
  } cases[] = {
      {"blocked", plan_of(empty_page), "UNSUPPORTED",
       "Plan contains unsupported changes; nothing was written", "blocked changes"},
      {"target", tampered, "CONFLICT",
       "Computed target differs from the approved plan; nothing was written", "target mismatch"},
      {"library", plan_of(calculator_removed), "CONFLICT",
       "An app leaving the Home Screen is not installed; nothing was written", "app library list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Json> answer = apply(phone, c.plan);
    expect_error(answer, c.code, c.message);
    // only_journal also deletes what it reads, so each case finds its own journal and not those of
    // earlier cases.
    const Json last = only_journal(phone)["events"].back();
    EXPECT_EQ(last["state"], "failedBeforeWrite");
    EXPECT_EQ(last["reason"], c.reason);
  }
  EXPECT_EQ(count(phone, "springboard:setIconState"), 0u);
}

TEST_F(LayoutWrite, PlansThatCannotBeWrittenHereLeaveNoJournal) {
  SimPhone phone;
  planning::Plan other_device = swap_plan(phone);
  other_device.device_reference = "dev-000000000000";
  expect_error(apply(phone, other_device), "CONFLICT", "Plan was made for a different device");
  planning::Plan uninstall = swap_plan(phone);
  // The detail held by the plan decides its kind, so replacing it turns an arrangement into an
  // uninstall plan.
  uninstall.detail = planning::UninstallDetail{};
  expect_error(apply(phone, uninstall), "HOST", "Wrong plan kind");

  // With the lock taken elsewhere the write waits, then answers BUSY without a read.
  const planning::Plan plan = swap_plan(phone);
  // Counted after the last plan is made, because making a plan reads the phone too.
  const std::size_t reads = count(phone, "springboard:getIconState");
  // Takes the same lock object that context() hands to the write, so the two really compete.
  auto held = run(device::lock_device(lock));
  WriteContext c = context(phone);
  c.capture.lock_wait = 100ms;
  expect_error(apply(phone, plan, c), "BUSY",
               "The iPhone is busy with another task. Try again in a moment.");
  held->release();
  EXPECT_EQ(count(phone, "springboard:getIconState"), reads);
  // Covers all three refusals above: none of them got as far as a first record.
  EXPECT_TRUE(journals(phone).empty());
}

TEST_F(LayoutWrite, ReadBackFailuresAreObservationsNeverErrors) {
  {
    // Reads post0 to post3 fail; post4 shows neither the target nor the baseline.
    SimPhone phone(Json{
        {"overrides", {{"springboard:getIconState", {{"after", 2}, {"times", 6}, {"drop", true}}}}},
        {"owner_edit_after", 2}});
    // Reads one and two succeed for the preview and the preapply check. Requests three to six are
    // dropped, which are post0 to post3, and the seventh, post4, gets through. The owner's edit
    // follows the second read, so it does not trip the check before sending.
    const planning::Plan plan = swap_plan(phone);
    const Json answer = MUST(apply(phone, plan));
    EXPECT_EQ(answer["outcome"], "mismatch");
    ASSERT_EQ(answer["observations"].size(), 5u);
    for (int i = 0; i < 4; ++i) {
      // A failed read-back carries the attempt and an error code, with no snapshot or hash.
      EXPECT_EQ(answer["observations"][i], (Json{{"attempt", i}, {"error", "DISCONNECTED"}}));
    }
    EXPECT_EQ(answer["postSnapshot"], answer["observations"][4]["snapshot"]);
    EXPECT_EQ(label_of(answer["postSnapshot"]), "post4");
    EXPECT_FALSE(answer["differenceFromTarget"].empty());
    EXPECT_EQ(journal_of(answer)["state"], "mismatch");
  }
  {
    // No read-back succeeds.
    SimPhone phone(
        Json{{"overrides", {{"springboard:getIconState", {{"after", 2}, {"drop", true}}}}}});
    // This override sets no "times", so the dropping goes on through post4.
    const Json answer = MUST(apply(phone, swap_plan(phone)));
    EXPECT_EQ(answer["outcome"], "outcomeUnknown");
    EXPECT_EQ(answer["observations"].size(), 5u);
    // With no layout read there is nothing to compare, so both keys are absent rather than null or
    // empty; an empty difference would look like a match.
    EXPECT_FALSE(answer.contains("postSnapshot"));
    EXPECT_FALSE(answer.contains("differenceFromTarget"));
    const Json journal = journal_of(answer);
    EXPECT_EQ(states_of(journal).back(), "outcomeUnknown");
    EXPECT_EQ(journal["events"].back()["observations"], answer["observations"]);
  }
}

TEST_F(LayoutWrite, AWriteCutShortIsAnUnknownOutcome) {
  // A layout large enough that the message is still on its way when the cable is pulled.
  plist::Array large = fixture_layout();
  plist::Dict padded;
  padded.set("bundleIdentifier", "com.example.notes");
  // 4 << 20 is 4,194,304 bytes, against a cut after 1,024, so the connection ends with nearly all
  // of the message unsent.
  padded.set("padding", plist::Data{std::string(4 << 20, 'x')});
  (*large[2].as_array())[0] = plist::Value(std::move(padded));
  SimPhone phone(Json{{"layout_file", layout_file(large, "large.plist")},
                      {"set_icon_state_cut", {{"after_bytes", 1024}}}});
  const Result<Json> answer = apply(phone, swap_plan(phone));
  // This is an error, unlike the case where the message went out and the read-backs failed, which
  // gives an ordinary answer with the outcome "outcomeUnknown". The journal state is the same in
  // both.
  expect_error(answer, "OUTCOME_UNKNOWN", "Write interrupted (DISCONNECTED); reconcile by reading");
  const std::vector<Json> all = journals(phone);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["state"], "outcomeUnknown");
  EXPECT_EQ(all[0]["events"].back()["error"], "DISCONNECTED");
  EXPECT_FALSE(lock.held());
}

TEST_F(LayoutWrite, APhoneGoneBeforeTheMessageIsNotWrittenTo) {
  // The cable is pulled after the "preapply" read: the delivery's lookup finds no phone (the
  // preview's read and the "preapply" read looked it up before).
  SimPhone phone(Json{{"unplug_at", {{"step", "usbmux:ListDevices"}, {"after", 2}}}});
  const planning::Plan plan = swap_plan(phone);
  // The loss is reported as DISCONNECTED and not OUTCOME_UNKNOWN because sending had not begun, so
  // the answer can state that nothing was written.
  expect_error(apply(phone, plan), "DISCONNECTED",
               "No matching iPhone is connected by USB; nothing was written");
  EXPECT_EQ(count(phone, "springboard:setIconState"), 0u);
  const std::vector<Json> all = journals(phone);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(states_of(all[0]).back(), "failedBeforeWrite");
  EXPECT_EQ(all[0]["events"].back()["error"], "DISCONNECTED");
}

TEST_F(LayoutWrite, OnlyTheFirstFiftyDifferencesAreReported) {
  // Three full pages of apps; the plan reverses each, and the phone ignores the message.
  plist::Array layout;
  // An empty Dock takes container 0, which makes the three pages containers 1 to 3.
  layout.push_back(plist::Value(plist::Array{}));
  for (int p = 0; p < 3; ++p) {
    plist::Array page;
    for (int i = 0; i < 24; ++i) {
      page.push_back(testing::app("com.example.app" + std::to_string(p * 24 + i)));
    }
    layout.push_back(plist::Value(std::move(page)));
  }
  SimPhone phone(
      Json{{"layout_file", layout_file(layout, "full.plist")}, {"ignore_set_icon_state", true}});
  const std::string dir = read(phone);
  Json arrangement = testing::identity_arrangement(layout);
  // With 24 items, an even number, no app keeps its place when a page is reversed, so all 72
  // positions differ.
  for (Json& page : arrangement["pages"]) std::reverse(page.begin(), page.end());
  const planning::Plan plan = MUST(planning::plan_arrangement(dir, arrangement)).plan;
  const Json answer = MUST(apply(phone, plan));
  EXPECT_EQ(answer["outcome"], "unchanged");
  const Json& diff = answer["differenceFromTarget"];
  ASSERT_EQ(diff.size(), 50u);
  // Position 0 of the first page: the target wants app23 there, the last of that page, and the
  // phone still shows app0.
  EXPECT_EQ(diff[0], (Json{{"after", "com.example.app0"},
                           {"before", "com.example.app23"},
                           {"container", 1},
                           {"index", 0}}));
  // The first two pages use up 48 of the 50 entries, so the last two are indexes 0 and 1 of
  // container 3.
  EXPECT_EQ(diff[49]["container"], 3);
  EXPECT_EQ(diff[49]["index"], 1);
}

TEST_F(LayoutWrite, ARestoreIsWrittenLikeAnArrangement) {
  // The phone is rearranged after the snapshot; the restore puts the snapshot's order back.
  SimPhone phone(Json{{"owner_edit_after", 1}});
  // The edit comes after the first read, so the two snapshots differ: this one holds the order to
  // restore, the next one the baseline the phone must still match.
  const std::string saved = read(phone);
  const std::string now = read(phone);
  planning::RestorePreview preview = MUST(planning::plan_restore(saved, now));
  ASSERT_FALSE(preview.positions.empty());

  // A restore with untested choices needs the acknowledgement, checked before anything is
  // loaded: the snapshot to restore is not even looked at.
  planning::Plan untested = preview.plan;
  // Refers into the copy, so preview.plan stays intact for the successful restore at the end.
  auto& detail = std::get<planning::RestoreDetail>(untested.detail);
  detail.choices.to_library.insert("com.example.game");
  detail.restore_snapshot_dir = (tmp / "nowhere").string();
  // The folder set above does not exist under the data folder; had it been examined first, the
  // answer would be the path error seen below.
  expect_error(apply(phone, untested), "AUTH_REQUIRED",
               "Untested changes need explicit acknowledgement; nothing was written");
  EXPECT_EQ(only_journal(phone)["events"].back()["reason"], "experimental not acknowledged");
  // Acknowledged, the same plan gets as far as loading that snapshot.
  expect_error(apply(phone, untested, true), "CONFLICT", "Path is outside the app's data folder");
  // The previous only_journal call removed the first attempt's file, so this journal belongs to
  // the acknowledged one.
  EXPECT_EQ(states_of(only_journal(phone)), std::vector<std::string>{"validating"});

  const Json answer = MUST(apply(phone, preview.plan));
  EXPECT_EQ(answer["outcome"], "verified");
  EXPECT_EQ(journal_of(answer)["kind"], "restore");
  // Counts the whole test, so it also shows that the two refused attempts sent nothing.
  EXPECT_EQ(count(phone, "springboard:setIconState"), 1u);
}

}  // namespace
}  // namespace zpk::writer
