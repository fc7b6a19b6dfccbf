// The app deletion commands: a preview that checks the selection against a snapshot's app list
// and stores an uninstall plan, and the commit that runs it once the owner confirmed that app
// data may be lost. Both require the session, then pass the write gate.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "core/json.h"
#include "writer/write_context.h"

namespace zpk::app {

struct AppState;

inline constexpr std::string_view kDeletionConsent =
    "Owner confirmed app deletion in the app's delete dialog";

// {"apps": [{"bundleId", "name"}] in the order of the selection, "planToken"}.
asio::awaitable<Result<Json>> device_prepare_uninstall(AppState& state, std::string udid,
                                                       std::string snapshot_dir,
                                                       std::vector<std::string> bundle_ids,
                                                       const writer::WriteContext& context);

// The DeletionResult of the run, or its error.
asio::awaitable<Result<Json>> device_commit_uninstall(AppState& state, std::string plan_token,
                                                      bool acknowledge_data_loss,
                                                      const writer::WriteContext& context);

}  // namespace zpk::app
