// The app deletion run: the only code that deletes apps from the phone.
//
// uninstall_apps takes a reviewed uninstall plan and, holding DEVICE_LOCK from its first step to
// its answer: takes a "preuninstall" snapshot with the app list, classifies every chosen app
// ("notInstalled", "notEligible" or to delete), sends one Uninstall request at a time (each with
// its own device lookup and connection; a refusal does not stop the run, any other failure does
// and leaves the rest "notAttempted"), lists the installed apps again and settles every requested
// app against that list ("deleted", "stillInstalled", or "unknown" without a list), takes a
// "postuninstall" snapshot and answers the DeletionResult
//   {"apps": [status + "bundleId" + "name", in plan order], "journal", "outcome", "postSnapshot"}
// with "outcome" "verified", "partial" or "outcomeUnknown". Only the steps up to the first
// journal event can fail; after it every device failure becomes a status.
#pragma once

#include <map>
#include <string>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "core/json.h"
#include "planning/plan.h"
#include "writer/write_context.h"

namespace zpk::writer {

// The longest refusal text kept in a status, in characters.
inline constexpr std::size_t kRefusalLimit = 200;

// Bundle id -> installed-app record. Every element of `apps` whose "CFBundleIdentifier" is a
// string counts; a later element with the same id replaces an earlier one. Anything but an
// array gives an empty index.
std::map<std::string, Json> by_id(const Json* apps);

// Deletes the apps of `plan` (an uninstall plan) from the phone `udid`. Must not be called while
// holding DEVICE_LOCK.
asio::awaitable<Result<Json>> uninstall_apps(std::string udid, std::string consent,
                                             const planning::Plan& plan,
                                             const WriteContext& context);

}  // namespace zpk::writer
