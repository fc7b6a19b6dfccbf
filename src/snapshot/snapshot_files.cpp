/*
 * Builds the JSON documents of a snapshot and writes its folder. write_snapshot hashes the raw
 * bytes, makes a folder named after time, label and hash, then writes the files one after another,
 * collecting their hashes in the record. Those hashes go into the metadata, which is why it is
 * written last: its presence shows that the earlier writes succeeded. File-system steps run on the
 * pool while the coroutine waits, so the lambdas may refer to its locals.
 */
#include "snapshot/snapshot_files.h"

#include <exception>
#include <utility>

#include "core/hash.h"
#include "paths/data_root.h"
#include "paths/path_text.h"
#include "snapshot/data_paths.h"
#include "snapshot/pool_step.h"

namespace zpk::snapshot {

namespace fs = std::filesystem;

namespace {

// The disk form, or nullopt when the document cannot be serialised.
std::optional<std::string> encode(const Json& document) {
  // An exception from dump_disk becomes nullopt, so write_snapshot can answer with its own error
  // instead of letting the exception leave the coroutine.
  try {
    return dump_disk(document);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::string helper_version() { return std::string("desktop-") + ZPK_SNAPSHOT_APP_VERSION; }

Json host_facts() {
#if defined(__x86_64__)
  constexpr const char* machine = "x86_64";
#elif defined(__aarch64__)
  constexpr const char* machine = "aarch64";
#elif defined(__i386__)
  constexpr const char* machine = "x86";
#elif defined(__arm__)
  constexpr const char* machine = "arm";
#else
  constexpr const char* machine = "unknown";
#endif
  // This build stands in for the macOS edition and describes itself as that.
  return {{"machine", machine}, {"os", "macos"}};
}

Json provider_facts() { return {{"cobbleton-device", ZPK_SNAPSHOT_APP_VERSION}}; }

// snapshot_store.cpp looks these names up again. Renaming "files" makes load_raw reject new
// snapshots, and renaming "label", "observedAt", "device" or "helperVersion" turns that value into
// null in the list.
Json SnapshotMeta::to_json() const {
  return {
      {"counts", counts},
      {"device", device},
      {"deviceRef", device_ref},
      {"fidelity", fidelity},
      {"files", Json(files)},
      {"helperVersion", helper_version},
      {"host", host},
      {"label", label},
      {"metrics", metrics},
      {"observedAt", observed_at},
      {"pageCount", page_count},
      {"provider", provider},
      {"schemaVersion", schema_version},
  };
}

Json SnapshotInventory::to_json() const { return {{"apps", apps}}; }

Json SnapshotRecord::to_json() const {
  return {{"files", Json(files)}, {"rawSha256", raw_sha256}, {"snapshotDir", snapshot_dir}};
}

// Only joins names; it neither creates the folder nor checks the reference. list validates the
// reference first, and write_snapshot passes the output of device_ref.
Result<fs::path> snapshots_folder(std::string_view device_ref) {
  const fs::path root = ZPK_TRY(paths::data_root());
  return root / "devices" / fs::path(device_ref) / "snapshots";
}

asio::awaitable<Result<SnapshotRecord>> write_snapshot(asio::thread_pool& pool,
                                                       std::string_view udid,
                                                       std::string_view label, BytesView raw,
                                                       SnapshotMeta meta,
                                                       std::optional<SnapshotInventory> inventory,
                                                       Clock clock, const FileOps& ops) {
  const auto folder_failed = [] {
    return fail("SNAPSHOT_FAILED", "Could not create the snapshot folder");
  };
  SnapshotRecord record;
  record.raw_sha256 = sha256_hex(raw);
  // Taken once, before the first wait, so time spent queued on the pool does not shift the name.
  const std::string time = utc_compact_micros(clock());

  const auto parent = snapshots_folder(device_ref(udid));
  if (!parent) co_return folder_failed();
  // The parent is shared by all snapshots of the phone and may already exist, hence create_folders
  // here and the strict create_folder for the snapshot itself.
  const auto made_parent = co_await on_pool(pool, [&] { return ops.create_folders(*parent); });
  if (!succeeded(made_parent)) co_return folder_failed();

  // With label "manual" and a hash starting 0123456789abcdef, the name is the time followed by
  // "_manual_0123456789ab".
  std::string name = time;
  name += '_';
  name += label;
  name += '_';
  name += record.raw_sha256.substr(0, 12);
  const fs::path folder = *parent / name;
  const auto made = co_await on_pool(pool, [&] { return ops.create_folder(folder); });
  if (!succeeded(made)) co_return folder_failed();

  ZPK_CO_TRY(record.files[std::string(kRawFile)],
             co_await write_verified(pool, folder / kRawFile, raw, ops));

  // Without an inventory no hash is recorded under its name, and load_inventory takes that absence
  // to mean that no app list was captured.
  if (inventory) {
    const auto bytes = encode(inventory->to_json());
    if (!bytes) co_return fail("SNAPSHOT_FAILED", "Could not encode the app list");
    ZPK_CO_TRY(record.files[std::string(kInventoryFile)],
               co_await write_verified(pool, folder / kInventoryFile, *bytes, ops));
  }

  // Must follow the writes above and precede the encoding, or the metadata would lack their
  // hashes. The metadata file's own hash is not recorded anywhere, since it cannot contain itself.
  meta.files = record.files;
  const auto bytes = encode(meta.to_json());
  if (!bytes) co_return fail("SNAPSHOT_FAILED", "Could not encode snapshot details");
  ZPK_CO_CHECK(co_await write_verified(pool, folder / kMetaFile, *bytes, ops));

  record.snapshot_dir = paths::path_text(folder);
  co_return record;
}

}  // namespace zpk::snapshot
