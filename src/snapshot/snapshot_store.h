// Reading snapshot folders back, and the list of a device's snapshots.
//
// The front end names a snapshot only by its folder text ("snapshotDir"); every read confines it
// to the data folder first and checks each data file against the SHA-256 recorded in
// "meta.json" before using it, so a snapshot changed on disk is refused, never half-used. A file
// that is a symbolic link is never followed out of its folder: it reads as missing. These
// are plain blocking reads on the calling thread; nothing is locked and nothing is changed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/app_error.h"
#include "core/bytes.h"
#include "core/json.h"
#include "snapshot/layout.h"

namespace zpk::snapshot {

inline constexpr std::size_t kListLimit = 200;

struct RawSnapshot {
  Bytes raw;
  Json meta;
};

struct StoredState {
  Layout layout;
  Json meta;
};

// The parsed "meta.json" of a folder (any JSON value). SNAPSHOT_FAILED "Could not read the
// snapshot" when it is missing, unreadable or not JSON. Does not confine the folder.
Result<Json> read_meta(const std::filesystem::path& folder);

// The raw icon state, checked against "/files/iconstate.raw.plist" of the metadata.
// CONFLICT "Path is outside the app's data folder"; SNAPSHOT_FAILED "Could not read the
// snapshot" or "Snapshot raw file hash does not match its metadata".
Result<RawSnapshot> load_raw(std::string_view snapshot_dir);

// The parsed "inventory.json", or nullopt when the metadata records none (a file of that name is
// then not even opened). The hash is checked before the content is parsed: SNAPSHOT_FAILED
// "Snapshot inventory hash does not match its metadata" or "Could not read the snapshot".
Result<std::optional<Json>> load_inventory(std::string_view snapshot_dir);

// load_raw, then parse_raw (its INCOMPLETE_READ errors unchanged).
Result<StoredState> load_state(std::string_view snapshot_dir);

// The newest kListLimit entries of <data folder>/devices/<ref>/snapshots, newest first, as
// snapshot_entry rows. A missing or unreadable folder lists as []. CONFLICT "Invalid device
// reference" for a malformed reference, before any folder is touched.
Result<Json> list(std::string_view device_ref);

// {"snapshotDir", "readable": true, "label", "observedAt", "device", "helperVersion"} with the
// last four copied from the metadata (null where absent), or {"snapshotDir", "readable": false}
// when read_meta fails or the entry is a symbolic link. Data files are not checked here.
Json snapshot_entry(const std::filesystem::path& entry);

}  // namespace zpk::snapshot
