/*
 * Reads snapshot folders back and lists them for a device. The loaders first resolve the received
 * path with ensure_in_data_root, then read the metadata, and hand out a file's content only if its
 * SHA-256 equals the one recorded there. load_state builds on load_raw and adds the layout
 * parsing. Listing is more lenient: a folder whose metadata cannot be read still gets a row,
 * marked as not readable.
 */
#include "snapshot/snapshot_store.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "core/hash.h"
#include "paths/data_root.h"
#include "paths/path_text.h"
#include "snapshot/data_paths.h"
#include "snapshot/posix_files.h"
#include "snapshot/snapshot_files.h"

namespace zpk::snapshot {

namespace fs = std::filesystem;

namespace {

std::unexpected<AppError> unreadable() {
  return fail("SNAPSHOT_FAILED", "Could not read the snapshot");
}

// The text at meta["files"][name] (the JSON Pointer /files/<name>), or nullptr.
const std::string* recorded_hash(const Json& meta, std::string_view name) {
  // A missing "files" member, a missing name and a hash that is not a string all give nullptr. The
  // pointer leads into `meta`, which must outlive it.
  const Json* files = json_member(meta, "files");
  const Json* hash = files ? json_member(*files, name) : nullptr;
  return hash ? hash->get_ptr<const std::string*>() : nullptr;
}

Json member_or_null(const Json& meta, const char* key) {
  const Json* found = json_member(meta, key);
  return found ? *found : Json(nullptr);
}

}  // namespace

Result<Json> read_meta(const fs::path& folder) {
  const auto bytes = posix::read_all(folder / kMetaFile);
  if (!bytes) return unreadable();
  auto meta = parse_json(*bytes);
  if (!meta) return unreadable();
  return std::move(*meta);
}

Result<RawSnapshot> load_raw(std::string_view snapshot_dir) {
  const fs::path dir = ZPK_TRY(ensure_in_data_root(snapshot_dir));
  Json meta = ZPK_TRY(read_meta(dir));
  auto raw = posix::read_all(dir / kRawFile);
  if (!raw) return unreadable();
  const std::string* expected = recorded_hash(meta, kRawFile);
  // A raw file without a recorded hash is refused just like one with a wrong hash, as every
  // complete snapshot records it. `expected` points into `meta`, so the comparison has to be
  // finished before `meta` is moved below.
  if (expected == nullptr || *expected != sha256_hex(*raw)) {
    return fail("SNAPSHOT_FAILED", "Snapshot raw file hash does not match its metadata");
  }
  return RawSnapshot{std::move(*raw), std::move(meta)};
}

Result<std::optional<Json>> load_inventory(std::string_view snapshot_dir) {
  const fs::path dir = ZPK_TRY(ensure_in_data_root(snapshot_dir));
  const Json meta = ZPK_TRY(read_meta(dir));
  const std::string* expected = recorded_hash(meta, kInventoryFile);
  // Having no recorded hash is a success with an empty optional, even if a file of that name
  // exists. Once a hash is recorded, a missing or altered file is an error.
  if (expected == nullptr) return std::optional<Json>();
  const auto bytes = posix::read_all(dir / kInventoryFile);
  if (!bytes) return unreadable();
  if (sha256_hex(*bytes) != *expected) {
    return fail("SNAPSHOT_FAILED", "Snapshot inventory hash does not match its metadata");
  }
  auto inventory = parse_json(*bytes);
  if (!inventory) return unreadable();
  return inventory;
}

Result<StoredState> load_state(std::string_view snapshot_dir) {
  RawSnapshot snapshot = ZPK_TRY(load_raw(snapshot_dir));
  Layout layout = ZPK_TRY(parse_raw(snapshot.raw));
  return StoredState{std::move(layout), std::move(snapshot.meta)};
}

Result<Json> list(std::string_view device_ref) {
  // Checked before the reference becomes part of a path.
  ZPK_TRY(paths::valid_device_ref(device_ref));
  const fs::path folder = ZPK_TRY(snapshots_folder(device_ref));
  std::vector<fs::path> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be opened, such as that of a phone with no snapshots yet, gives an empty
  // list, not an error. If the iteration fails midway, the entries found so far are kept.
  if (!ec) {
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      entries.push_back(it->path());
    }
  }
  // Within one folder, component-wise path order is the byte order of the names; the names begin
  // with a fixed-width UTC time, so the reversed order is newest first.
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().native() > b.filename().native();
  });
  // Cut only after sorting, because directory order is unspecified, and before any metadata is
  // read, so at most kListLimit files are opened. Unreadable entries use up places too.
  if (entries.size() > kListLimit) entries.resize(kListLimit);
  Json rows = Json::array();
  for (const fs::path& entry : entries) rows.push_back(snapshot_entry(entry));
  return rows;
}

Json snapshot_entry(const fs::path& entry) {
  Json row = {{"snapshotDir", paths::path_text(entry)}};
  // An entry that is a symbolic link may lead out of the data folder: it is not read.
  std::error_code ec;
  // symlink_status looks at the entry itself and does not follow it. If the lookup fails the entry
  // counts as no link, and read_meta then decides whether it is readable.
  const bool link = fs::is_symlink(fs::symlink_status(entry, ec));
  const auto meta = link ? unreadable() : read_meta(entry);
  row["readable"] = meta.has_value();
  if (meta) {
    // Readable rows carry all four keys, with null for one the metadata lacks; unreadable rows
    // carry none of them.
    for (const char* key : {"label", "observedAt", "device", "helperVersion"}) {
      row[key] = member_or_null(*meta, key);
    }
  }
  return row;
}

}  // namespace zpk::snapshot
