// The snapshot folder: one folder per read of the phone's Home Screen, under
// <data folder>/devices/<DeviceRef>/snapshots/<UTC time>_<label>_<first 12 digits of the raw hash>.
//
// It holds "iconstate.raw.plist" (SpringBoard's reply, byte for byte), "inventory.json" (only when
// the read took the installed-app list) and "meta.json" (written last, with the hashes of the
// other files). A folder without "meta.json" is not a snapshot: a failed write leaves it behind
// and readers treat it as unreadable. Nothing changes a folder once it is complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

#include "core/app_error.h"
#include "core/bytes.h"
#include "core/json.h"
#include "core/time.h"
#include "snapshot/atomic_file.h"

namespace zpk::snapshot {

inline constexpr std::string_view kRawFile = "iconstate.raw.plist";
inline constexpr std::string_view kInventoryFile = "inventory.json";
inline constexpr std::string_view kMetaFile = "meta.json";

// "desktop-" and the program's version.
std::string helper_version();
// {"machine": the architecture the program is built for, "os": "macos"}.
Json host_facts();
// {<name of the device-services client>: <its version>}.
Json provider_facts();

// File name -> lower-case hexadecimal SHA-256 of the bytes written to it.
using FileHashes = std::map<std::string, std::string>;

// "meta.json". Serialised with its members in byte order of their keys.
struct SnapshotMeta {
  Json counts = Json::object();   // the summary's "counts"
  Json device = Json::object();   // {"BuildVersion", "ProductType", "ProductVersion"}, each value or null
  std::string device_ref;
  Json fidelity = Json::object();
  FileHashes files;               // filled in by write_snapshot
  std::string helper_version = snapshot::helper_version();
  Json host = host_facts();
  std::string label;
  Json metrics;                   // null when the metrics could not be read
  std::string observed_at;        // RFC 3339, six fractional digits, "+00:00"
  std::int64_t page_count = 0;
  Json provider = provider_facts();
  std::int64_t schema_version = 1;

  Json to_json() const;
};

// "inventory.json": {"apps": [...]} exactly as the installed-app list came from the phone.
struct SnapshotInventory {
  Json apps = Json::array();

  Json to_json() const;
};

// What write_snapshot returns and the capture reply carries as "snapshot".
struct SnapshotRecord {
  FileHashes files;
  std::string raw_sha256;
  std::string snapshot_dir;  // the folder as text; ill-formed UTF-8 replaced by U+FFFD

  Json to_json() const;
};

using Clock = std::function<SystemTime()>;

// Creates a new snapshot folder for the phone `udid` and writes its files, each with
// write_verified, in the order raw state, inventory (when given), metadata. `meta` holds every
// member but "files", which is set here. The folder name's time is read from `clock` when the
// write begins. `udid`, `label` and `raw` must stay alive until the awaitable has completed.
//
// Failures: SNAPSHOT_FAILED "Could not create the snapshot folder" (also when a folder of the
// computed name exists: an existing folder is never written into), "Could not encode the app
// list", "Could not encode snapshot details", and the errors of write_verified unchanged.
// Nothing is retried or cleaned up: an incomplete folder stays, without "meta.json".
asio::awaitable<Result<SnapshotRecord>> write_snapshot(
    asio::thread_pool& pool, std::string_view udid, std::string_view label, BytesView raw,
    SnapshotMeta meta, std::optional<SnapshotInventory> inventory,
    Clock clock = std::chrono::system_clock::now, const FileOps& ops = real_file_ops());

// <data folder>/devices/<ref>/snapshots, or the error of data_root.
Result<std::filesystem::path> snapshots_folder(std::string_view device_ref);

}  // namespace zpk::snapshot
