// The layout write: the only code that changes the phone's Home Screen.
//
// apply_plan takes an approved arrangement or restore plan and, holding DEVICE_LOCK from before
// its first read to its answer: takes a "preapply" snapshot, refuses when the phone no longer
// shows the plan's baseline, rebuilds the target from that fresh read and refuses when it
// differs from the approved one (or holds blocked or unacknowledged untested changes), builds
// the App Library list, journals every step, delivers one setIconState message and reads the
// phone back (post0 to post4, each after the read-back wait) until it shows the target.
//
// Before anything is sent every refusal is an error whose message ends in "; nothing was
// written". From the moment the message may have left, the answer says so: "OUTCOME_UNKNOWN"
// when sending was interrupted, otherwise always a WriteResult:
//   {"differenceFromTarget", "journal", "observations", "outcome", "postSnapshot", "send"}
// with "outcome" "verified" (a read-back hashed like the target), "unchanged" (the last
// read-back hashed like the baseline), "mismatch" (neither) or "outcomeUnknown" (no read-back
// succeeded; then without "postSnapshot" and "differenceFromTarget").
#pragma once

#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "core/json.h"
#include "planning/plan.h"
#include "writer/write_context.h"

namespace zpk::writer {

inline constexpr int kReadBacks = 5;
inline constexpr std::size_t kDifferenceLimit = 50;

// Writes `plan` (arrangement or restore) to the phone `udid`. `acknowledged` says that the owner
// acknowledged untested changes. Must not be called while holding DEVICE_LOCK.
asio::awaitable<Result<Json>> apply_plan(std::string udid, const planning::Plan& plan,
                                         std::string consent, bool acknowledged,
                                         const WriteContext& context);

}  // namespace zpk::writer
