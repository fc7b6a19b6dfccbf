/*
 * Checks the store that keeps prepared plans between a preview and its commit, without a phone or
 * a session. Storing a plan files it with its udid and acknowledgement flag under a new token.
 * Taking it removes it first and only then compares its kind with those the caller accepts, so a
 * refused plan is gone as well.
 */
#include "app/plan_store.h"

#include <cctype>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/expect_error.h"
#include "support/must.h"

namespace zpk::app {
namespace {

const AppError kExpired("AUTH_REQUIRED", "This preview has expired. Review the changes again.");
const AppError kOtherKind("AUTH_REQUIRED",
                          "This preview is for a different kind of change. Nothing was written.");

// The store is never told the kind: it follows from which detail the plan holds. Default details
// are enough, as these tests read nothing inside them.
planning::Plan plan_of(PlanKind kind) {
  planning::Plan plan;
  plan.device_reference = "dev-0123456789ab";
  switch (kind) {
    case PlanKind::Arrangement:
      plan.detail = planning::ArrangementDetail{};
      break;
    case PlanKind::Restore:
      plan.detail = planning::RestoreDetail{};
      break;
    case PlanKind::Uninstall:
      plan.detail = planning::UninstallDetail{};
      break;
  }
  return plan;
}

// A success turns into a default AppError, which equals neither expected error, so a plan taken by
// mistake fails the comparison.
AppError failure(const Result<PlanEntry>& taken) {
  return taken ? AppError() : taken.error();
}

TEST(PlanStore, ATokenNamesOnePlanOnce) {
  PlanStore store;
  const std::string token = store_plan(store, plan_of(PlanKind::Restore), "udid-1", true);
  ASSERT_EQ(token.size(), 36u);
  // Eight digits, a hyphen, four digits and a hyphen fill places 0 to 13 of a UUID. Place 14 is
  // the version digit, and 4 means random.
  EXPECT_EQ(token[14], '4');
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef-"), std::string::npos);

  const PlanEntry entry = MUST(take_plan(store, token, {PlanKind::Arrangement, PlanKind::Restore}));
  EXPECT_EQ(entry.kind(), PlanKind::Restore);
  EXPECT_EQ(entry.udid, "udid-1");
  EXPECT_TRUE(entry.requires_acknowledgement);
  EXPECT_EQ(failure(take_plan(store, token, {PlanKind::Restore})), kExpired);
}

TEST(PlanStore, AKindMismatchBurnsThePlan) {
  PlanStore store;
  const std::string uninstall = store_plan(store, plan_of(PlanKind::Uninstall), "u", true);
  EXPECT_EQ(failure(take_plan(store, uninstall, {PlanKind::Arrangement, PlanKind::Restore})),
            kOtherKind);
  EXPECT_EQ(failure(take_plan(store, uninstall, {PlanKind::Uninstall})), kExpired);
  // No accepted kind at all: refused as another kind, and consumed.
  const std::string arrangement = store_plan(store, plan_of(PlanKind::Arrangement), "u", false);
  EXPECT_EQ(failure(take_plan(store, arrangement, {})), kOtherKind);
  EXPECT_TRUE(store.entries.empty());
}

TEST(PlanStore, OnlyTheExactTokenIsFound) {
  PlanStore store;
  const std::string token = store_plan(store, plan_of(PlanKind::Arrangement), "u", false);
  std::string upper = token;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Tokens are compared as text, so upper case does not match even though it spells the same UUID.
  // These misses leave the plan in place for the last line.
  for (const std::string& other :
       {std::string(), upper, token + " ", " " + token, token.substr(1)}) {
    EXPECT_EQ(failure(take_plan(store, other, {PlanKind::Arrangement})), kExpired) << other;
  }
  EXPECT_TRUE(take_plan(store, token, {PlanKind::Arrangement}).has_value());
}

TEST(PlanStore, ManyPendingPlansAreAllKeptUntilCleared) {
  PlanStore store;
  std::set<std::string> tokens;
  for (int i = 0; i < 500; ++i) {
    tokens.insert(store_plan(store, plan_of(PlanKind::Uninstall), std::to_string(i), true));
  }
  // A set drops duplicates, so its size shows that no token was given out twice.
  EXPECT_EQ(tokens.size(), 500u);
  EXPECT_EQ(store.entries.size(), 500u);
  store.clear();
  for (const std::string& token : tokens) {
    EXPECT_EQ(failure(take_plan(store, token, {PlanKind::Uninstall})), kExpired);
  }
}

}  // namespace
}  // namespace zpk::app
