// The operation journal: one JSON file per change of the phone (a layout write or an app
// deletion run), rewritten whole after every step so that it always shows the last step reached.
//
// The file is <data folder>/devices/<DeviceRef>/journal/<UTC "%Y%m%dT%H%M%SZ">_<first 8 digits
// of the operation id>.json, the time being that of the journal's creation. The document is
// {"consent", "events": [...], "kind", "operationId", "state"}: the operation id a random UUID in
// its 32-digit form, "state" the state of the last recorded event (absent before the first).
// Every event gets "at" (RFC 3339 UTC, "+00:00", 0, 3, 6 or 9 fraction digits) and "state".
// Written by write_atomic: two-space indentation, keys in byte order at every level, no final
// newline, text beyond ASCII as UTF-8 (ill-formed UTF-8 as U+FFFD, in keys too, so no text can
// make a write fail or a key appear twice). The program writes journals and never reads them back.
//
// One task owns a journal and records its steps one after the other; it is never shared.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

#include "core/app_error.h"
#include "core/json.h"
#include "snapshot/atomic_file.h"
#include "snapshot/snapshot_files.h"

namespace zpk::writer {

// The states an event can carry.
namespace state {
inline constexpr std::string_view kValidating = "validating";
inline constexpr std::string_view kFailedBeforeWrite = "failedBeforeWrite";
inline constexpr std::string_view kAppLibraryListBuilt = "appLibraryListBuilt";
inline constexpr std::string_view kWriting = "writing";
inline constexpr std::string_view kUninstalling = "uninstalling";
inline constexpr std::string_view kVerifying = "verifying";
inline constexpr std::string_view kOutcomeUnknown = "outcomeUnknown";
}  // namespace state

// The event {key: value}.
Json event_of(std::string_view key, Json value);

// What a journal writes with. Production keeps the real file calls and clock.
struct JournalEnv {
  asio::thread_pool* pool = nullptr;
  const snapshot::FileOps* files = &snapshot::real_file_ops();
  snapshot::Clock clock = std::chrono::system_clock::now;
};

struct Journal {
  // Draws the operation id and reads the clock for the file name. Writes nothing, creates no
  // folder and cannot fail: the data folder is looked up by the first record.
  Journal(JournalEnv env, std::string device_ref, std::string kind, std::string consent);

  // The file's path as text (ill-formed UTF-8 as U+FFFD). Before the first record, the path the
  // data folder gives now, or the path relative to it when there is none.
  std::string path() const;

  // Appends the event with "at" and "state" set (replacing any of the caller's), sets the
  // document's "state" and rewrites the file. The document keeps the event when the write
  // fails, so a later successful record writes it too. Failures: SNAPSHOT_FAILED "Could not
  // encode the journal", the data folder's error, and those of write_atomic.
  asio::awaitable<Result<void>> record(Json event, std::string_view state);

  // record, with any failure dropped.
  asio::awaitable<void> note(Json event, std::string_view state);

  const Json& document() const { return document_; }

 private:
  Result<std::filesystem::path> resolve();
  std::filesystem::path relative_path() const;

  JournalEnv env_;
  std::string device_ref_;
  std::string file_name_;
  std::optional<std::filesystem::path> path_;  // fixed by the first record
  Json document_;
};

// Notes {"reason": reason} as "failedBeforeWrite" and returns AppError {code, message} for the
// caller to answer with. The reason goes to the journal only, the message to the user only.
asio::awaitable<AppError> failed_before_write(Journal& journal, std::string code,
                                              std::string reason, std::string message);

}  // namespace zpk::writer
