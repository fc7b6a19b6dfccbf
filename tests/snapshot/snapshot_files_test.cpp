/*
 * Writes snapshots into a temporary data folder and checks the names, bytes and hashes on disk,
 * and what remains when a step fails. Each test goes through the fixture's write(), which runs the
 * coroutine to its end with a fixed clock. As time, label and raw bytes are constant,
 * expected_folder() can work out the folder name beforehand, and a test can occupy that name
 * first. Successful output is compared with literal text and read back by outside tools; failures
 * come from prepared paths or a replaced file operation.
 */
#include "snapshot/snapshot_files.h"

#include <stdio.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/hash.h"
#include "paths/data_root.h"
#include "snapshot/data_paths.h"
#include "snapshot/fixtures.h"
#include "support/file_contents.h"
#include "support/must.h"
#include "support/run_coroutine.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace zpk::snapshot {
namespace {

namespace fs = std::filesystem;
using testing::run_coroutine;
using testing::ScopedEnv;
using testing::names_in;
using testing::slurp;
using testing::TempFolder;
using fixtures::kRaw;
using fixtures::kUdid;

SystemTime fixed_time() {
  // 2026-01-02T03:04:05.123456Z
  return SystemTime(std::chrono::seconds(1767323045)) + std::chrono::microseconds(123456);
}

// observed_at ends in .100000 while fixed_time() ends in .123456, so the tests can tell which time
// reached the metadata and which the folder name.
SnapshotMeta fixture_meta() {
  SnapshotMeta meta;
  meta.counts = {{"app", 2}};
  meta.device = {{"BuildVersion", nullptr}, {"ProductType", "iPhone14,2"}, {"ProductVersion", "17.5"}};
  meta.device_ref = device_ref(kUdid);
  meta.fidelity = {{"rawFormat", "xml"}, {"xmlRoundTripEqual", true}};
  meta.label = "read";
  meta.metrics = {{"homeScreenIconColumns", 4}, {"homeScreenIconRows", 6}};
  meta.observed_at = "2026-01-02T03:04:05.100000+00:00";
  meta.page_count = 1;
  return meta;
}

SnapshotInventory fixture_inventory() {
  SnapshotInventory inventory;
  // The identifier comes before the display name here but after it in the expected text, because
  // keys are written in sorted order. The quotes inside the name exercise JSON escaping.
  inventory.apps = Json::array({{{"CFBundleIdentifier", "com.example.notes"}, {"CFBundleDisplayName", "Notes \"2\""}}});
  return inventory;
}

// Runs a shell command and returns its standard output.
std::string shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // pclose waits for the command and returns its exit status, so a failing command is reported
  // even when it printed something.
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return out;
}

struct SnapshotFiles : ::testing::Test {
  // tmp is declared before root because root's initialiser uses its path. Members are destroyed in
  // reverse order, so the pool ends its threads before tmp goes.
  TempFolder tmp;
  ScopedEnv root{paths::kDataDirVariable, (tmp / "data").string()};
  asio::thread_pool pool{2};

  Result<SnapshotRecord> write(std::optional<SnapshotInventory> inventory,
                               const FileOps& ops = real_file_ops(), std::string_view label = "read") {
    SnapshotMeta meta = fixture_meta();
    meta.label = std::string(label);
    return run_coroutine(write_snapshot(pool, kUdid, label, kRaw, meta, std::move(inventory),
                                        fixed_time, ops));
  }
  fs::path expected_folder(std::string_view label = "read") const {
    // The name is the time without separators, the label and the first 12 hex digits of the raw
    // hash: 03:04:05.123456 becomes T030405123456Z.
    return tmp / "data" / "devices" / device_ref(kUdid) / "snapshots" /
           ("20260102T030405123456Z_" + std::string(label) + "_" + sha256_hex(kRaw).substr(0, 12));
  }
};

TEST_F(SnapshotFiles, MetaJsonHasItsExactDiskForm) {
#ifndef __x86_64__
  GTEST_SKIP() << "the expected text names the x86_64 architecture";
#endif
  const SnapshotRecord record = MUST(write(fixture_inventory()));
  const fs::path folder = expected_folder();
  EXPECT_EQ(record.snapshot_dir, folder.string());
  // An exact list also shows that a successful write leaves no temporary such as
  // inventory.json.tmp.
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"iconstate.raw.plist", "inventory.json", "meta.json"}));
  EXPECT_EQ(slurp(folder / "iconstate.raw.plist"), kRaw) << "byte for byte as received";

  const std::string inventory_text =
      "{\n"
      "  \"apps\": [\n"
      "    {\n"
      "      \"CFBundleDisplayName\": \"Notes \\\"2\\\"\",\n"
      "      \"CFBundleIdentifier\": \"com.example.notes\"\n"
      "    }\n"
      "  ]\n"
      "}";
  EXPECT_EQ(slurp(folder / "inventory.json"), inventory_text);

  // Only the device reference and the two hashes are computed. The rest is literal, so a new
  // helper version or schema number has to be changed here too. meta.json is not listed under
  // files, since it cannot hold its own hash, and a null BuildVersion stays as a key.
  const std::string expected =
      "{\n"
      "  \"counts\": {\n"
      "    \"app\": 2\n"
      "  },\n"
      "  \"device\": {\n"
      "    \"BuildVersion\": null,\n"
      "    \"ProductType\": \"iPhone14,2\",\n"
      "    \"ProductVersion\": \"17.5\"\n"
      "  },\n"
      "  \"deviceRef\": \"" + device_ref(kUdid) + "\",\n"
      "  \"fidelity\": {\n"
      "    \"rawFormat\": \"xml\",\n"
      "    \"xmlRoundTripEqual\": true\n"
      "  },\n"
      "  \"files\": {\n"
      "    \"iconstate.raw.plist\": \"" + sha256_hex(kRaw) + "\",\n"
      "    \"inventory.json\": \"" + sha256_hex(inventory_text) + "\"\n"
      "  },\n"
      "  \"helperVersion\": \"desktop-0.1.9\",\n"
      "  \"host\": {\n"
      "    \"machine\": \"x86_64\",\n"
      "    \"os\": \"macos\"\n"
      "  },\n"
      "  \"label\": \"read\",\n"
      "  \"metrics\": {\n"
      "    \"homeScreenIconColumns\": 4,\n"
      "    \"homeScreenIconRows\": 6\n"
      "  },\n"
      "  \"observedAt\": \"2026-01-02T03:04:05.100000+00:00\",\n"
      "  \"pageCount\": 1,\n"
      "  \"provider\": {\n"
      "    \"cobbleton-device\": \"0.1.9\"\n"
      "  },\n"
      "  \"schemaVersion\": 1\n"
      "}";
  EXPECT_EQ(slurp(folder / "meta.json"), expected);

  EXPECT_EQ(record.raw_sha256, sha256_hex(kRaw));
  EXPECT_EQ(record.files, (FileHashes{{"iconstate.raw.plist", sha256_hex(kRaw)},
                                      {"inventory.json", sha256_hex(inventory_text)}}));
  EXPECT_EQ(record.to_json(), Json({{"files", {{"iconstate.raw.plist", sha256_hex(kRaw)},
                                               {"inventory.json", sha256_hex(inventory_text)}}},
                                    {"rawSha256", sha256_hex(kRaw)},
                                    {"snapshotDir", folder.string()}}));
}

TEST_F(SnapshotFiles, OutsideToolsReadTheFilesAndAgreeWithTheRecordedHashes) {
  const SnapshotRecord record = MUST(write(fixture_inventory()));
  const std::string dir = record.snapshot_dir;
  // Single quotes keep the shell out of the Python program, and the file's path arrives as
  // sys.argv[1]. The two prints take the first item of containers 0 and 1.
  const std::string parsed = shell(
      "python3 -c 'import plistlib,sys; d=plistlib.load(open(sys.argv[1],\"rb\")); "
      "print(d[0][0][\"displayName\"], d[1][0][\"bundleIdentifier\"])' '" +
      dir + "/iconstate.raw.plist'");
  EXPECT_EQ(parsed, "Safari com.apple.camera\n");

  const Json meta = *parse_json(slurp(fs::path(dir) / "meta.json"));
  std::istringstream sums(shell("cd '" + dir + "' && sha256sum iconstate.raw.plist inventory.json"));
  std::map<std::string, std::string> by_tool;
  // sha256sum prints a hash and a name per line; the reads split them at white space, and the loop
  // ends when no pair is left.
  for (std::string hash, name; sums >> hash >> name;) by_tool[name] = hash;
  EXPECT_EQ(Json(by_tool), meta["files"]);
  EXPECT_EQ(by_tool.size(), 2u);
}

TEST_F(SnapshotFiles, WithoutAnInventoryTheFolderHoldsTwoFiles) {
  const SnapshotRecord record = MUST(write(std::nullopt));
  const fs::path folder = expected_folder();
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"iconstate.raw.plist", "meta.json"}));
  EXPECT_EQ(record.files, (FileHashes{{"iconstate.raw.plist", sha256_hex(kRaw)}}));
  EXPECT_EQ((*parse_json(slurp(folder / "meta.json")))["files"], Json(record.files));
}

TEST_F(SnapshotFiles, AnEmptyAppListIsWrittenAndRecorded) {
  // An inventory without apps differs from std::nullopt: its file is written and hashed, not left
  // out.
  const SnapshotRecord record = MUST(write(SnapshotInventory{}));
  EXPECT_EQ(slurp(expected_folder() / "inventory.json"), "{\n  \"apps\": []\n}");
  EXPECT_TRUE(record.files.contains("inventory.json"));
}

TEST_F(SnapshotFiles, AnExistingFolderOfTheSameNameIsNeverWrittenInto) {
  // Clock, label and raw bytes are fixed, so this is the very folder the write will try to create.
  const fs::path folder = expected_folder();
  fs::create_directories(folder);
  std::ofstream(folder / "meta.json") << "earlier";
  EXPECT_EQ(write(fixture_inventory()).error(),
            AppError("SNAPSHOT_FAILED", "Could not create the snapshot folder"));
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"meta.json"});
  EXPECT_EQ(slurp(folder / "meta.json"), "earlier");
}

TEST_F(SnapshotFiles, AnUncreatableDataFolderFailsBeforeAnyFile) {
  // Directories cannot be created below a plain file, which gives the same error as a folder name
  // already taken.
  std::ofstream(tmp / "data") << "a plain file where the data folder should be";
  EXPECT_EQ(write(std::nullopt).error(),
            AppError("SNAPSHOT_FAILED", "Could not create the snapshot folder"));
}

TEST_F(SnapshotFiles, AFailedInventoryWriteLeavesTheRawFileAndNoMetadata) {
  FileOps ops = real_file_ops();
  ops.write_synced = [](const fs::path& path, BytesView bytes) -> posix::SysResult<void> {
    // The inventory is first written under a .tmp name, so the match is on that name; other paths
    // go to the real operation.
    if (path.filename() == "inventory.json.tmp") {
      return std::unexpected(std::make_error_code(std::errc::no_space_on_device));
    }
    return real_file_ops().write_synced(path, bytes);
  };
  EXPECT_EQ(write(fixture_inventory(), ops).error(),
            AppError("SNAPSHOT_FAILED", "Could not write a local file"));
  // The raw file is written before the inventory and meta.json after it, so a failure in between
  // leaves a folder without metadata, which list() shows as unreadable.
  EXPECT_EQ(names_in(expected_folder()), std::vector<std::string>{"iconstate.raw.plist"});
}

}  // namespace
}  // namespace zpk::snapshot
