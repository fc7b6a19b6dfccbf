// Whether writing is enabled for a phone: "validated", "unknown" or "blocked", decided from the
// phone's supervision, the backend's compatibility table (kept for ten minutes) and one built-in
// model and build pair that counts as validated while no table was ever had.
//
// The cache has a mutex of its own, held only to copy or replace its rows: never across the
// network request and never together with another lock; nothing here takes DEVICE_LOCK.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "core/json.h"

namespace zpk::compat {

enum class WriteSupport : std::uint8_t { Validated = 0, Unknown = 1, Blocked = 2 };

// "validated", "unknown", "blocked".
std::string_view to_text(WriteSupport support);

// One row of the table "ios_compatibility", with the backend's column names.
struct Row {
  std::optional<std::string> product_type;  // nullopt: every model
  std::string build_version;                // a whole build, or two digits: every build so begun
  bool write_enabled = false;

  bool operator==(const Row&) const = default;
};

inline constexpr std::string_view kTablePath =
    "ios_compatibility?select=product_type,build_version,write_enabled";

// Reads the reply whole or not at all: an array whose every element is an object
// {"product_type": string or null or missing, "build_version": string, "write_enabled": bool}
// (other keys ignored) or an array [product_type, build_version, write_enabled] of those types.
std::optional<std::vector<Row>> read_table(const Json& reply);

// The table's verdict for a model and build: the first row, in table order, of the first pass
// that finds one among (exact build, this model), (exact build, every model), (two-digit prefix,
// this model), (prefix, every model); its write_enabled gives validated or blocked. Unknown when
// no row applies, the table is empty, or the build does not begin with two ASCII digits and no
// exact row applies. All comparisons are exact bytes.
WriteSupport decide(std::span<const Row> rows, std::string_view model, std::string_view build);

// The verdict while no table was ever had: validated for exactly "iPhone19,3" with "24A437" or
// "24A446", unknown otherwise.
WriteSupport builtin_allowance(std::string_view model, std::string_view build);

using Instant = std::chrono::steady_clock::time_point;

// Rows younger than this are used without asking the backend.
inline constexpr std::chrono::seconds kCacheLifetime{600};

struct CompatCache {
  std::mutex mutex;
  std::optional<std::pair<Instant, std::vector<Row>>> content;  // guarded by mutex
};

// How write_support reaches the backend and the clock. `fetch` is the authenticated GET of
// kTablePath; both must outlive every call.
struct CompatDeps {
  std::function<asio::awaitable<Result<Json>>()> fetch;
  std::function<Instant()> now;
};

// The verdict for a probe (a ProbeResult object): unknown at once, with nothing fetched, when its
// "/supervision/supervised" is true; otherwise the cached rows while younger than 600 s, else a
// fresh table (stored with the current instant), else the cached rows whatever their age, and
// with no rows at all the built-in allowance. Never fails; a failed fetch is never reported.
asio::awaitable<WriteSupport> write_support(CompatCache& cache, const CompatDeps& deps,
                                            const Json& probe);

}  // namespace zpk::compat
