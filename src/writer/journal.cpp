#include "writer/journal.h"

#include <exception>
#include <utility>

#include "core/time.h"
#include "core/uuid.h"
#include "paths/data_root.h"
#include "paths/path_text.h"

namespace zpk::writer {

namespace fs = std::filesystem;

namespace {

// Gives every key of the value's objects that is not well-formed UTF-8 its printed form (U+FFFD
// for each ill-formed sequence). The JSON writer replaces such text only as it prints, after the
// object has sorted its keys by their original bytes, so two keys could come out equal, or out
// of order. Repaired first, they sort as printed; of keys that become equal, the first in the
// order of their original bytes is kept.
void repair_keys(Json& value) {
  if (value.is_array()) {
    for (Json& element : value) repair_keys(element);
    return;
  }
  if (!value.is_object()) return;
  bool ill_formed = false;
  for (auto it = value.begin(); it != value.end(); ++it) {
    repair_keys(it.value());
    ill_formed = ill_formed || !paths::is_valid_utf8(it.key());
  }
  if (!ill_formed) return;
  Json repaired = Json::object();
  for (auto it = value.begin(); it != value.end(); ++it) {
    repaired.emplace(paths::lossy_utf8(it.key()), std::move(it.value()));
  }
  value = std::move(repaired);
}

}  // namespace

Json event_of(std::string_view key, Json value) {
  Json event = Json::object();
  event[std::string(key)] = std::move(value);
  return event;
}

Journal::Journal(JournalEnv env, std::string device_ref, std::string kind, std::string consent)
    : env_(std::move(env)), device_ref_(std::move(device_ref)) {
  const std::string id = uuid_v4_simple();
  file_name_ = utc_compact_seconds(env_.clock()) + "_" + id.substr(0, 8) + ".json";
  document_ = {{"consent", std::move(consent)},
               {"events", Json::array()},
               {"kind", std::move(kind)},
               {"operationId", id}};
}

fs::path Journal::relative_path() const {
  return fs::path("devices") / fs::path(device_ref_) / "journal" / file_name_;
}

Result<fs::path> Journal::resolve() {
  if (!path_) path_ = ZPK_TRY(paths::data_root()) / relative_path();
  return *path_;
}

std::string Journal::path() const {
  if (path_) return paths::path_text(*path_);
  const auto root = paths::data_root();
  return paths::path_text(root ? *root / relative_path() : relative_path());
}

asio::awaitable<Result<void>> Journal::record(Json event, std::string_view state) {
  if (!event.is_object()) event = Json::object();
  repair_keys(event);
  event["at"] = rfc3339_trimmed(env_.clock());
  event["state"] = std::string(state);
  document_["state"] = std::string(state);
  document_["events"].push_back(std::move(event));

  std::string bytes;
  try {
    bytes = dump_disk(document_);
  } catch (const std::exception&) {
    co_return fail("SNAPSHOT_FAILED", "Could not encode the journal");
  }
  ZPK_CO_TRY(const fs::path target, resolve());
  co_return co_await snapshot::write_atomic(*env_.pool, target, bytes, *env_.files);
}

asio::awaitable<void> Journal::note(Json event, std::string_view state) {
  (void)co_await record(std::move(event), state);
}

asio::awaitable<AppError> failed_before_write(Journal& journal, std::string code,
                                              std::string reason, std::string message) {
  co_await journal.note(event_of("reason", std::move(reason)), state::kFailedBeforeWrite);
  co_return AppError(code, std::move(message));
}

}  // namespace zpk::writer
