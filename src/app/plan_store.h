// The plan store: prepared plans waiting for their commit, each under a single-use token.
//
// A preview stores its plan with store_plan and answers the token; a commit takes the plan out
// with take_plan, which removes it for good before anything else is looked at, so one preview
// leads to at most one change of the phone. Signing out empties the store. Nothing of it is
// written to disk. The mutex is held for one insertion, removal or emptying only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "planning/plan.h"

namespace zpk::app {

// What a plan does when committed: the index of its detail in planning::PlanDetail.
enum class PlanKind : std::uint8_t { Arrangement = 0, Restore = 1, Uninstall = 2 };

struct PlanEntry {
  planning::Plan plan;
  std::string udid;  // the phone the preview was made for; the commit acts on this one
  bool requires_acknowledgement = false;

  // Always that of the plan's detail, so the two cannot disagree.
  PlanKind kind() const { return static_cast<PlanKind>(plan.detail.index()); }
};

// Plan token text -> entry.
struct PlanStore {
  std::mutex mutex;
  std::map<std::string, PlanEntry> entries;  // guarded by mutex

  // Drops every entry: each pending preview is gone once this returns.
  void clear();
};

// Stores the plan under a new random version-4 UUID (36 characters, lower case) and returns
// it. Never fails.
std::string store_plan(PlanStore& store, planning::Plan plan, std::string udid,
                       bool requires_acknowledgement);

// Removes the entry of exactly this token and returns it when its kind is accepted. AUTH_REQUIRED
// "This preview has expired. Review the changes again." when there is none; AUTH_REQUIRED "This
// preview is for a different kind of change. Nothing was written." for another kind, whose
// entry is gone as well.
Result<PlanEntry> take_plan(PlanStore& store, std::string_view token,
                            std::initializer_list<PlanKind> accepted);

}  // namespace zpk::app
