/*
 * Moves prepared plans into and out of a map guarded by one mutex. The lock covers the map access
 * alone: store_plan builds the token and the entry before taking it, and take_plan judges the kind
 * after letting it go.
 */
#include "app/plan_store.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/uuid.h"

namespace zpk::app {

void PlanStore::clear() {
  std::lock_guard lock(mutex);
  entries.clear();
}

std::string store_plan(PlanStore& store, planning::Plan plan, std::string udid,
                       bool requires_acknowledgement) {
  std::string token = uuid_v4_hyphenated();
  PlanEntry entry{std::move(plan), std::move(udid), requires_acknowledgement};
  std::lock_guard lock(store.mutex);
  store.entries.insert_or_assign(token, std::move(entry));
  return token;
}

Result<PlanEntry> take_plan(PlanStore& store, std::string_view token,
                            std::initializer_list<PlanKind> accepted) {
  std::optional<PlanEntry> entry;
  {
    std::lock_guard lock(store.mutex);
    const auto it = store.entries.find(std::string(token));
    if (it != store.entries.end()) {
      // Moved out first, since the erase destroys the stored entry. Lookup and erase share one
      // lock, so of two commits racing with the same token only one gets the plan.
      entry = std::move(it->second);
      store.entries.erase(it);
    }
  }
  if (!entry) return fail("AUTH_REQUIRED", "This preview has expired. Review the changes again.");
  if (std::find(accepted.begin(), accepted.end(), entry->kind()) == accepted.end()) {
    return fail("AUTH_REQUIRED",
                "This preview is for a different kind of change. Nothing was written.");
  }
  return std::move(*entry);
}

}  // namespace zpk::app
