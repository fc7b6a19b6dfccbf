// Every exchange of a layout write and of a deletion run with the phone, failed in turn: the
// answer must stay honest, the journal must show the last step reached, and DEVICE_LOCK must be
// free again. Also every journal event, made unwritable in turn.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "planning/uninstall.h"
#include "snapshot/hashes.h"
#include "writer/deletion_run.h"
#include "writer/harness.h"
#include "writer/layout_write.h"

namespace zpk::writer {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNothingWritten = "; nothing was written";

// One exchange the phone logs: the override step that reaches it ("channel:message") and how
// many requests of that step came before it in the phone's life.
struct Step {
  std::string key;
  int before = 0;
  std::string text() const { return key + " #" + std::to_string(before + 1); }
};

std::string step_key(const Json& request) {
  return request.value("channel", "") + ":" + request.value("message", "");
}

// The steps of the requests the phone logged after its first `skip` requests.
std::vector<Step> steps_after(const SimPhone& phone, std::size_t skip) {
  std::vector<Step> steps;
  std::map<std::string, int> seen;
  std::size_t index = 0;
  for (const Json& e : phone.events()) {
    if (e.value("event", "") != "request") continue;
    const std::string key = step_key(e);
    if (index++ >= skip) steps.push_back({key, seen[key]});
    ++seen[key];
  }
  return steps;
}

// The scenario that drops the connection instead of answering that one request.
Json dropping(const Step& step) {
  return Json{{"overrides",
               {{step.key, {{"after", step.before}, {"times", step.before + 1}, {"drop", true}}}}}};
}

// File calls whose writes into a journal folder fail from the `from`th one on (counted from 0),
// the way a journal folder that cannot be written to makes them fail.
snapshot::FileOps journal_fails_from(int from) {
  snapshot::FileOps ops = snapshot::real_file_ops();
  auto writes = std::make_shared<std::atomic<int>>(0);
  ops.write_synced = [writes, from, real = ops.write_synced](
                         const fs::path& path,
                         BytesView bytes) -> snapshot::posix::SysResult<void> {
    if (path.parent_path().filename() == "journal" && (*writes)++ >= from) {
      return std::unexpected(std::make_error_code(std::errc::permission_denied));
    }
    return real(path, bytes);
  };
  return ops;
}

struct FaultInjection : WriterHarness {
  // Every journal written so far, which are then removed.
  std::vector<Json> take_journals(const SimPhone& phone) {
    std::vector<Json> all = journals(phone);
    std::error_code ignored;
    fs::remove_all(tmp / "data" / "devices" / snapshot::device_ref(phone.udid) / "journal",
                   ignored);
    return all;
  }
  static std::string last_state(const Json& journal) {
    const Json& events = journal["events"];
    return events.empty() ? std::string() : events.back().value("state", "");
  }

  Result<Json> write(const SimPhone& phone, const planning::Plan& plan,
                     const snapshot::FileOps* files = nullptr) {
    WriteContext c = context(phone);
    if (files) c.capture.files = files;
    return run(apply_plan(phone.udid, plan, "consent", false, c));
  }
  planning::Plan deletion_plan(const SimPhone& phone) {
    return MUST(planning::plan_uninstall(read(phone), {"com.example.notes", "Zeta.tool"}));
  }
  Result<Json> uninstall(const SimPhone& phone, const planning::Plan& plan,
                         const snapshot::FileOps* files = nullptr) {
    WriteContext c = context(phone);
    if (files) c.capture.files = files;
    return run(uninstall_apps(phone.udid, "consent", plan, c));
  }

  // Runs the operation once on a phone that answers everything, then once for every exchange
  // that run made, on a phone that drops the connection at that exchange. `plan_for` makes the
  // plan from a read, as the preview does; `check` judges each of the faulty runs.
  template <class PlanFor, class Run, class Check>
  void drop_each_step(PlanFor plan_for, Run run, Check check) {
    std::vector<Step> steps;
    {
      SimPhone phone;
      const planning::Plan plan = plan_for(phone);
      const std::size_t before = phone.requests().size();
      ASSERT_EQ(MUST(run(phone, plan))["outcome"], "verified");
      steps = steps_after(phone, before);
      take_journals(phone);
    }
    ASSERT_GT(steps.size(), 20u);
    for (const Step& step : steps) {
      SCOPED_TRACE(step.text());
      SimPhone phone(dropping(step));
      const planning::Plan plan = plan_for(phone);
      check(phone, plan, run(phone, plan));
    }
  }

  // The layout write's answer against what the phone received and what the journal says.
  void check_write(const SimPhone& phone, const planning::Plan& plan, const Result<Json>& answer) {
    const bool sent = count(phone, "springboard:setIconState") > 0;
    const std::vector<Json> written = take_journals(phone);
    ASSERT_LE(written.size(), 1u);
    if (!answer) {
      const AppError& e = answer.error();
      // Only an interrupted write may have reached the phone.
      EXPECT_EQ(sent, e.code == "OUTCOME_UNKNOWN") << e.code << ": " << e.message;
      if (written.empty()) {
        // Refused before the first event: no message can have been under way.
        EXPECT_NE(e.code, "OUTCOME_UNKNOWN");
      } else if (e.code == "OUTCOME_UNKNOWN") {
        EXPECT_EQ(last_state(written[0]), "outcomeUnknown");
      } else {
        EXPECT_TRUE(e.message.ends_with(kNothingWritten)) << e.message;
        EXPECT_EQ(last_state(written[0]), "failedBeforeWrite");
      }
    } else {
      EXPECT_TRUE(sent);
      const std::string outcome = (*answer)["outcome"];
      ASSERT_EQ(written.size(), 1u);
      EXPECT_EQ(last_state(written[0]), outcome);
      const Json& observations = (*answer)["observations"];
      ASSERT_FALSE(observations.empty());
      if (outcome == "verified") {
        EXPECT_EQ(observations.back().value("structural", ""), plan.target_hash);
      }
    }
    if (!written.empty()) {
      EXPECT_EQ(written[0]["state"], last_state(written[0]));
    }
    EXPECT_FALSE(lock.held());
  }

  // The deletion run's answer against what the phone received and what the journal says.
  void check_deletion(const SimPhone& phone, const Result<Json>& answer) {
    const std::vector<Json> written = take_journals(phone);
    ASSERT_LE(written.size(), 1u);
    const auto requests = phone.events();
    auto requested = [&](const std::string& id) {
      for (const Json& e : requests) {
        if (e.value("event", "") == "request" && e.value("message", "") == "Uninstall" &&
            e["body"].value("ApplicationIdentifier", "") == id) {
          return true;
        }
      }
      return false;
    };
    if (!answer) {
      // Only the steps before the first event can fail the run: nothing was asked of the phone.
      EXPECT_EQ(count(phone, "installation_proxy:Uninstall"), 0u);
      EXPECT_TRUE(written.empty());
    } else {
      ASSERT_EQ(written.size(), 1u);
      EXPECT_EQ(last_state(written[0]), (*answer)["outcome"]);
      EXPECT_EQ(written[0]["state"], (*answer)["outcome"]);
      for (const Json& app : (*answer)["apps"]) {
        const std::string status = app["status"];
        // "deleted" only for an app that was asked for and then missing from a fresh list.
        if (status == "deleted") {
          EXPECT_TRUE(requested(app["bundleId"])) << app;
        }
        if (status == "notAttempted") {
          EXPECT_FALSE(requested(app["bundleId"])) << app;
        }
      }
    }
    EXPECT_FALSE(lock.held());
  }
};

TEST_F(FaultInjection, ALayoutWriteStaysHonestWhereverTheConnectionDrops) {
  drop_each_step(
      [this](const SimPhone& phone) { return swap_plan(phone); },
      [this](const SimPhone& phone, const planning::Plan& plan) { return write(phone, plan); },
      [this](const SimPhone& phone, const planning::Plan& plan, const Result<Json>& answer) {
        check_write(phone, plan, answer);
      });
}

TEST_F(FaultInjection, ADeletionRunStaysHonestWhereverTheConnectionDrops) {
  drop_each_step(
      [this](const SimPhone& phone) { return deletion_plan(phone); },
      [this](const SimPhone& phone, const planning::Plan& plan) { return uninstall(phone, plan); },
      [this](const SimPhone& phone, const planning::Plan&, const Result<Json>& answer) {
        check_deletion(phone, answer);
      });
}

TEST_F(FaultInjection, NothingIsSentOnceAJournalEventCannotBeWritten) {
  // The events of a verified write: validating, appLibraryListBuilt, writing, verifying,
  // verified. Each in turn is the first that cannot be written.
  for (int from = 0; from < 5; ++from) {
    SCOPED_TRACE("journal unwritable from event " + std::to_string(from));
    SimPhone phone;
    const planning::Plan plan = swap_plan(phone);
    const snapshot::FileOps files = journal_fails_from(from);
    const Result<Json> answer = write(phone, plan, &files);
    const bool writing_recorded = from > 2;
    EXPECT_EQ(count(phone, "springboard:setIconState"), writing_recorded ? 1u : 0u);
    if (writing_recorded) {
      EXPECT_EQ(MUST(Result<Json>(answer))["outcome"], "verified");
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), AppError("SNAPSHOT_FAILED", "Could not write a local file"));
    }
    // The file holds the events written before the folder became unwritable.
    const std::vector<Json> written = take_journals(phone);
    if (from == 0) {
      EXPECT_TRUE(written.empty());
    } else {
      ASSERT_EQ(written.size(), 1u);
      EXPECT_EQ(written[0]["events"].size(), static_cast<std::size_t>(from));
    }
    EXPECT_FALSE(lock.held());
  }
  // A deletion run whose first event cannot be written deletes nothing; later events only
  // leave the journal behind.
  for (int from = 0; from < 2; ++from) {
    SCOPED_TRACE("deletion journal unwritable from event " + std::to_string(from));
    SimPhone phone;
    const planning::Plan plan = deletion_plan(phone);
    const snapshot::FileOps files = journal_fails_from(from);
    const Result<Json> answer = uninstall(phone, plan, &files);
    EXPECT_EQ(answer.has_value(), from > 0);
    EXPECT_EQ(count(phone, "installation_proxy:Uninstall"), from > 0 ? 2u : 0u);
    EXPECT_EQ(take_journals(phone).size(), from > 0 ? 1u : 0u);
  }
}

}  // namespace
}  // namespace zpk::writer
