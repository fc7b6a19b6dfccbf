// The arrangement and restore plan commands: a preview that plans a change of the Home Screen
// and stores it under a single-use token, and the commit that writes it.
//
// Every preview and every commit first requires the session, then passes the write gate; the
// commit takes its plan out of the store before anything else, so the token is spent whatever
// follows. The commands hold no lock of their own: the gate's probe, the restore's capture and
// the write each take DEVICE_LOCK for themselves.
#pragma once

#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "core/json.h"
#include "writer/write_context.h"

namespace zpk::app {

struct AppState;

inline constexpr std::string_view kReviewConsent =
    "Approved in the app's review dialog by the signed-in owner";

// {"baselineSnapshot": snapshot_dir, "planToken", "report", "unchanged"}; an arrangement that
// changes nothing stores no plan and answers the empty token.
asio::awaitable<Result<Json>> device_prepare_apply(AppState& state, std::string udid,
                                                   std::string snapshot_dir, Json arrangement,
                                                   const writer::WriteContext& context);

// Captures a "prerestore" snapshot and previews going back to `snapshot_dir`:
// {"addedAtEnd", "baselineSnapshot" (the new snapshot), "layouts", "leftOut", "planToken",
// "preview", "replaced", "report", "toLibrary", "unchanged"}.
asio::awaitable<Result<Json>> device_prepare_restore(AppState& state, std::string udid,
                                                     std::string snapshot_dir,
                                                     const writer::WriteContext& context);

// Writes the plan of an arrangement or restore preview; the WriteResult or the writer's error.
asio::awaitable<Result<Json>> device_commit_apply(AppState& state, std::string plan_token,
                                                  bool acknowledge_experimental,
                                                  const writer::WriteContext& context);

// The refusal of a restore whose items no longer match becomes RESTORE_ITEMS_DIFFER with the
// owner's sentence and the planner's counts; every other error stays as it is.
AppError restore_error(AppError error);

// The restore report {"blocked": [], "changes", "experimental", "unvalidated": []} of the five
// restore kinds, each present when it has names; "experimental" lists the untested ones
// present, in the order keepNewAtEnd, replaceWebClip, newAppsToLibrary.
Json restore_report(const Json& return_to_home_screen, const Json& leave_out_gone,
                    const Json& keep_new_at_end, const Json& replace_web_clip,
                    const Json& new_apps_to_library);

}  // namespace zpk::app
