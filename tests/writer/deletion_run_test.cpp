/*
 * Runs app deletions against a simulated phone and compares the returned result, the journal on
 * disk and the requests the phone received. A test first makes a plan from a read of the phone.
 * The run then reads the phone again, requests the deletions one by one, and reads a fresh app
 * list that settles the status of each app it requested. The plan's read already uses up the first
 * Browse, so an override with "after" 1 starts at the run's opening read and one with "after" 2 at
 * the fresh list.
 */
#include "writer/deletion_run.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "planning/uninstall.h"
#include "support/expect_error.h"
#include "writer/harness.h"

namespace zpk::writer {
namespace {

using testing::expect_error;

// Handed to each run and expected word for word in the journal.
constexpr const char* kConsent = "Owner confirmed app deletion in the app's delete dialog";

struct DeletionRun : WriterHarness {
  // Reads the phone, which counts as a request there. Overrides and expected request counts in the
  // tests have to allow for it.
  planning::Plan plan_for(const SimPhone& phone, const std::vector<std::string>& ids) {
    return MUST(planning::plan_uninstall(read(phone), ids));
  }
  // Returns the result unopened, so that a test can look at the error as well. Without a context
  // of its own, a test gets the harness's context for this phone.
  Result<Json> uninstall(const SimPhone& phone, const planning::Plan& plan,
                         const WriteContext* c = nullptr) {
    return run(uninstall_apps(phone.udid, kConsent, plan, c ? *c : context(phone)));
  }
  // The status of every app of the result, in order, as "id=status".
  static std::vector<std::string> statuses(const Json& result) {
    std::vector<std::string> out;
    for (const Json& app : result["apps"]) {
      out.push_back(app["bundleId"].get<std::string>() + "=" + app["status"].get<std::string>());
    }
    return out;
  }
};

// The installation proxy's Browse answer, from the (after + 1)th Browse on, listing exactly
// these apps.
Json browse_answer(Json apps, int after) {
  return Json{
      {"after", after},
      {"replies", Json::array({{{"CurrentList", std::move(apps)}, {"Status", "Complete"}}})}};
}

TEST_F(DeletionRun, AnAppThePhoneRemovesIsDeleted) {
  SimPhone phone;
  const Json result = MUST(uninstall(phone, plan_for(phone, {"com.example.notes", "Zeta.tool"})));
  EXPECT_EQ(result["outcome"], "verified");
  EXPECT_EQ(statuses(result),
            (std::vector<std::string>{"com.example.notes=deleted", "Zeta.tool=deleted"}));
  EXPECT_EQ(
      result["apps"][0],
      (Json{{"bundleId", "com.example.notes"}, {"name", "Notes Pro"}, {"status", "deleted"}}));
  EXPECT_TRUE(result["postSnapshot"].is_string());
  EXPECT_EQ(count(phone, "installation_proxy:Uninstall"), 2u);

  const Json journal = journal_of(result);
  EXPECT_EQ(journal["kind"], "uninstall");
  EXPECT_EQ(journal["consent"], kConsent);
  // One "uninstalling" event for each requested app, so the journal shows how far a run got.
  EXPECT_EQ(states_of(journal),
            (std::vector<std::string>{"validating", "uninstalling", "uninstalling", "verifying",
                                      "verified"}));
  EXPECT_EQ(journal["events"][1]["bundleId"], "com.example.notes");
  // The "requested" map is keyed by bundle id in byte order, whatever the plan's order.
  const std::string text = testing::slurp(result["journal"].get<std::string>());
  const auto requested = text.find("\"requested\"");
  ASSERT_NE(requested, std::string::npos);
  EXPECT_LT(text.find("\"Zeta.tool\"", requested), text.find("\"com.example.notes\"", requested));
  EXPECT_EQ(journal["events"][3]["requested"]["Zeta.tool"], (Json{{"status", "requested"}}));
  // The last event repeats the apps and the snapshot of the result, so the journal alone is enough
  // to learn how the run ended.
  EXPECT_EQ(journal["events"][4]["apps"], result["apps"]);
  EXPECT_EQ(journal["events"][4]["postSnapshot"], result["postSnapshot"]);
  EXPECT_FALSE(lock.held());
}

TEST_F(DeletionRun, ARefusalIsSettledAgainstTheFreshListAndDoesNotStopTheRun) {
  const std::string long_text(300, 'e');
  const Json refuse = {{"com.example.notes", {{"error", {{"ErrorDescription", long_text}}}}}};
  {
    SimPhone phone(Json{{"uninstall", refuse}});
    const Json result = MUST(uninstall(phone, plan_for(phone, {"com.example.notes", "Zeta.tool"})));
    EXPECT_EQ(result["outcome"], "partial");
    // The first app stays "stillInstalled" because the fresh list still has it, and one such app
    // makes the outcome "partial". The second was requested all the same.
    EXPECT_EQ(statuses(result),
              (std::vector<std::string>{"com.example.notes=stillInstalled", "Zeta.tool=deleted"}));
    const std::string message = result["apps"][0]["message"];
    // The prefix takes 37 characters, so 163 of the 300 are left after the cut to 200.
    EXPECT_EQ(message, ("installation proxy operation failed: " + long_text).substr(0, 200));
  }
  {
    // The same refusal, but the app is gone from the fresh list: deleted, the message kept.
    SimPhone phone(
        Json{{"uninstall", refuse},
             {"overrides", {{"installation_proxy:Browse", browse_answer(Json::array(), 2)}}}});
    // The Browses for the plan and for the run's start still list the app; the empty answer begins
    // with the third, the fresh list. The phone's refusal is thus outweighed by what it lists
    // afterwards.
    const Json result = MUST(uninstall(phone, plan_for(phone, {"com.example.notes"})));
    EXPECT_EQ(result["outcome"], "verified");
    EXPECT_EQ(result["apps"][0]["status"], "deleted");
    EXPECT_TRUE(result["apps"][0].contains("message"));
  }
}

TEST_F(DeletionRun, AFailedRequestStopsTheRun) {
  // The second request gets no answer within its deadline.
  SimPhone phone(
      Json{{"overrides",
            {{"installation_proxy:Uninstall", {{"after", 1}, {"times", 2}, {"silent", true}}}}}});
  WriteContext c = context(phone);
  // Shortens the wait for the answer that never comes, so the test takes half a second for it.
  c.uninstall_request = 500ms;
  const Json result = MUST(uninstall(
      phone, plan_for(phone, {"com.example.notes", "com.example.game", "Zeta.tool"}), &c));
  EXPECT_EQ(result["outcome"], "partial");
  EXPECT_EQ(result["apps"][0]["status"], "deleted");
  // "error" belongs to the app whose own request failed. Its status still comes from the fresh
  // list, which can be read because the phone stayed connected.
  EXPECT_EQ(result["apps"][1], (Json{{"bundleId", "com.example.game"},
                                     {"error", "TIMEOUT"},
                                     {"name", "Game"},
                                     {"status", "stillInstalled"}}));
  // An app that was never requested carries the cause as "reason" instead.
  EXPECT_EQ(result["apps"][2], (Json{{"bundleId", "Zeta.tool"},
                                     {"name", "Zeta"},
                                     {"reason", "TIMEOUT"},
                                     {"status", "notAttempted"}}));
  // One answered request and one that timed out; the third app never reached the phone.
  EXPECT_EQ(count(phone, "installation_proxy:Uninstall"), 2u);
  // No "uninstalling" event for the app that was not attempted.
  EXPECT_EQ(states_of(journal_of(result)),
            (std::vector<std::string>{"validating", "uninstalling", "uninstalling", "verifying",
                                      "partial"}));
}

TEST_F(DeletionRun, APhoneUnpluggedMidRunEndsUnknown) {
  SimPhone phone(Json{{"unplug_at", {{"step", "installation_proxy:Uninstall"}, {"after", 1}}}});
  const Json result = MUST(
      uninstall(phone, plan_for(phone, {"com.example.notes", "com.example.game", "Zeta.tool"})));
  EXPECT_EQ(result["outcome"], "outcomeUnknown");
  // Even the first app, whose request went through, is "unknown": with the phone gone there is no
  // fresh list to confirm the deletion. The last one is certain to be untouched, as nothing was
  // sent for it.
  EXPECT_EQ(statuses(result),
            (std::vector<std::string>{"com.example.notes=unknown", "com.example.game=unknown",
                                      "Zeta.tool=notAttempted"}));
  EXPECT_EQ(result["apps"][1]["error"], "DISCONNECTED");
  EXPECT_EQ(result["apps"][2]["reason"], "DISCONNECTED");
  EXPECT_TRUE(result["postSnapshot"].is_null());
  const Json journal = journal_of(result);
  const std::vector<std::string> states = states_of(journal);
  // The checks below index up to 5, so the count has to be asserted first. The event at index 4
  // names the error, and the one after it closes the journal.
  ASSERT_EQ(states.size(), 6u);
  EXPECT_EQ(states[4], "outcomeUnknown");
  EXPECT_EQ(journal["events"][4]["error"], "DISCONNECTED");
  EXPECT_EQ(states[5], "outcomeUnknown");
}

TEST_F(DeletionRun, AppsGoneOrChangedBeforeTheRunAreNeverRequested) {
  // The same bundle id, now listed as a system app, which a run must not delete.
  const Json system_notes =
      Json::array({{{"ApplicationType", "System"}, {"CFBundleIdentifier", "com.example.notes"}}});
  const struct {
    const char* name;
    Json listed;  // the app list of the run's reads
    const char* status;
    const char* outcome;
  } cases[] = {
      {"gone", Json::array(), "notInstalled", "verified"},
      {"no longer a user app", system_notes, "notEligible", "partial"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimPhone phone(
        Json{{"overrides", {{"installation_proxy:Browse", browse_answer(c.listed, 1)}}}});
    // The plan is made from the first Browse, which still shows a user app. The changed list
    // starts with the run's own first read, so the run has to check each app again and not trust
    // the plan.
    const Json result = MUST(uninstall(phone, plan_for(phone, {"com.example.notes"})));
    EXPECT_EQ(result["apps"][0]["status"], c.status);
    // A missing app already is what the plan wanted, so the run counts as "verified". An app that
    // is no longer eligible stays on the phone, which makes it "partial".
    EXPECT_EQ(result["outcome"], c.outcome);
    EXPECT_EQ(count(phone, "installation_proxy:Uninstall"), 0u);
    // The fresh list and the last snapshot are still taken.
    EXPECT_EQ(count(phone, "installation_proxy:Browse"), 3u);
    EXPECT_TRUE(result["postSnapshot"].is_string());
    EXPECT_EQ(states_of(journal_of(result)),
              (std::vector<std::string>{"validating", "verifying", c.outcome}));
  }
}

TEST_F(DeletionRun, OnlyTheStepsBeforeTheFirstEventCanFail) {
  {
    // The "preuninstall" read fails: its error, and no journal.
    SimPhone phone(
        Json{{"overrides", {{"installation_proxy:Browse", {{"after", 1}, {"drop", true}}}}}});
    // The plan is an argument, so its read is finished before the run begins, and the dropped
    // Browse is the run's first.
    const Result<Json> result = uninstall(phone, plan_for(phone, {"com.example.notes"}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "DISCONNECTED");
    EXPECT_TRUE(journals(phone).empty());
    EXPECT_EQ(count(phone, "installation_proxy:Uninstall"), 0u);
  }
  {
    // The last snapshot fails: "postSnapshot" is null and nothing else changes.
    SimPhone phone(
        Json{{"overrides", {{"springboard:getIconState", {{"after", 2}, {"drop", true}}}}}});
    // The plan and the opening read take the first two icon states, so the third, for the last
    // snapshot, is the one dropped.
    const Json result = MUST(uninstall(phone, plan_for(phone, {"com.example.notes"})));
    // The outcome rests on the fresh app list, which was read without trouble.
    EXPECT_EQ(result["outcome"], "verified");
    EXPECT_TRUE(result["postSnapshot"].is_null());
    EXPECT_TRUE(journal_of(result)["events"].back()["postSnapshot"].is_null());
  }
  {
    SimPhone phone;
    planning::Plan other = plan_for(phone, {"com.example.notes"});
    other.device_reference = "dev-000000000000";
    // Counted after the plan was made, since making it already sends requests to the phone.
    const std::size_t requests = phone.requests().size();
    const std::size_t written = journals(phone).size();
    expect_error(uninstall(phone, other), "CONFLICT", "Plan was made for a different device");
    // A copy of the plan for the wrong device, so both faults are present. The error names the
    // kind, which shows that the kind is checked before the device.
    planning::Plan arrangement = other;
    arrangement.detail = planning::ArrangementDetail{};
    expect_error(uninstall(phone, arrangement), "HOST", "Wrong plan kind");
    // Both refusals come before the phone is contacted or a journal is begun.
    EXPECT_EQ(phone.requests().size(), requests);
    EXPECT_EQ(journals(phone).size(), written);
  }
}

}  // namespace
}  // namespace zpk::writer
