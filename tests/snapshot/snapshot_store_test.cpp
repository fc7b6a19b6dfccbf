/*
 * Captures snapshot folders with write_snapshot, alters them on disk and checks what the loaders
 * and list() then return. The loaders require a path inside the data folder and content that
 * matches the SHA-256 recorded in meta.json. load_raw goes no further than the hash, load_state
 * also parses the layout, and load_inventory depends on meta.json and the inventory but not on the
 * raw file. list() is more lenient: it looks at each entry's metadata and turns a broken entry
 * into an unreadable row, so the other rows still come back.
 */
#include "snapshot/snapshot_store.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/hash.h"
#include "paths/data_root.h"
#include "snapshot/data_paths.h"
#include "snapshot/snapshot_files.h"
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
using testing::put;
using testing::slurp;
using testing::TempFolder;
using fixtures::kRaw;
using fixtures::kUdid;

// Flips one byte of a file in place.
void tamper(const fs::path& p, std::size_t at) {
  std::string bytes = slurp(p);
  // The size stays the same and the result can still be well formed. Offset 5 of inventory.json is
  // the first letter of "apps": 0x61 becomes 0x60, a backtick, and the text is still valid JSON,
  // so only the hash gives the change away. The offset must lie within the file.
  bytes[at] ^= 0x01;
  put(p, bytes);
}

// A JSON text that nests arrays `depth` deep.
std::string nested_arrays(std::size_t depth) {
  // Depth 3 gives [[[]]]. The text is valid JSON at each depth, so a refusal is due to the nesting
  // and not to the syntax.
  return std::string(depth, '[') + std::string(depth, ']');
}

const AppError kOutside("CONFLICT", "Path is outside the app's data folder");
const AppError kUnreadable("SNAPSHOT_FAILED", "Could not read the snapshot");
const AppError kRawMismatch("SNAPSHOT_FAILED", "Snapshot raw file hash does not match its metadata");
const AppError kInventoryMismatch("SNAPSHOT_FAILED",
                                  "Snapshot inventory hash does not match its metadata");

struct SnapshotStore : ::testing::Test {
  TempFolder tmp;
  // root is built from tmp and then read by variable's initialiser, so these three members must
  // stay in this order.
  fs::path root = tmp / "data";
  ScopedEnv variable{paths::kDataDirVariable, root.string()};
  asio::thread_pool pool{1};
  int clock_tick = 0;

  // A complete snapshot folder, as a capture writes it.
  fs::path capture(bool with_inventory, std::string_view label = "read") {
    SnapshotMeta meta;
    meta.device_ref = device_ref(kUdid);
    meta.label = std::string(label);
    std::optional<SnapshotInventory> inventory;
    if (with_inventory) {
      inventory.emplace();
      inventory->apps.push_back({{"CFBundleIdentifier", "com.example.notes"}});
    }
    // Each capture gets its own second, starting at 03:04:06. Raw bytes and often the label are
    // the same, so without the tick a second capture would aim at an existing folder and be
    // refused. It also makes later captures sort as newer.
    const int tick = ++clock_tick;
    const auto clock = [tick] { return SystemTime(std::chrono::seconds(1767323045 + tick)); };
    const SnapshotRecord record = MUST(run_coroutine(
        write_snapshot(pool, kUdid, label, kRaw, meta, std::move(inventory), clock)));
    return record.snapshot_dir;
  }
  fs::path snapshots() const { return root / "devices" / device_ref(kUdid) / "snapshots"; }
};

TEST_F(SnapshotStore, ACompleteSnapshotLoadsBack) {
  const fs::path dir = capture(true);
  const RawSnapshot raw = MUST(load_raw(dir.string()));
  EXPECT_EQ(raw.raw, kRaw);
  EXPECT_EQ(raw.meta["label"], "read");
  const auto inventory = MUST(load_inventory(dir.string()));
  ASSERT_TRUE(inventory.has_value());
  EXPECT_EQ((*inventory)["apps"][0]["CFBundleIdentifier"], "com.example.notes");
  const StoredState state = MUST(load_state(dir.string()));
  // The two containers are the dock and one page.
  EXPECT_EQ(state.layout.containers.size(), 2u);
  EXPECT_EQ(state.meta, raw.meta);
}

TEST_F(SnapshotStore, OnePathIsCheckedBeforeAnyFileIsRead) {
  const fs::path dir = capture(true);
  // This steps up to the snapshots folder and back down, so the text contains dot-dot but the
  // resolved path is the same folder.
  const std::string inside_via_dots = (dir / ".." / dir.filename()).string();
  EXPECT_TRUE(load_raw(inside_via_dots)) << "dot-dot that stays inside is accepted";
  // Six steps up from the snapshot pass snapshots, the device, devices, data and tmp, and end
  // above the temporary folder. The data folder itself and a missing snapshot inside it get the
  // same error, so a caller cannot tell these cases apart.
  for (const std::string& path :
       {(dir / ".." / ".." / ".." / ".." / ".." / "..").string(), root.string(),
        (snapshots() / "missing").string()}) {
    EXPECT_EQ(load_raw(path).error(), kOutside) << path;
    EXPECT_EQ(load_inventory(path).error(), kOutside) << path;
    EXPECT_EQ(load_state(path).error(), kOutside) << path;
  }
}

TEST_F(SnapshotStore, DamagedFilesAreRefusedWithTheirOwnMessage) {
  const struct {
    const char* what;
    // The lambdas capture nothing, so they convert to this plain function pointer. Each receives
    // the folder of a new capture.
    void (*damage)(const fs::path& dir);
    AppError raw;        // load_raw and load_state
    AppError inventory;  // load_inventory; code empty: loads fine
  } cases[] = {
      {"one byte of the raw state changed", [](const fs::path& d) { tamper(d / "iconstate.raw.plist", 60); },
       kRawMismatch, {}},
      {"the raw state missing", [](const fs::path& d) { fs::remove(d / "iconstate.raw.plist"); },
       kUnreadable, {}},
      {"meta.json missing", [](const fs::path& d) { fs::remove(d / "meta.json"); }, kUnreadable,
       kUnreadable},
      {"meta.json not JSON", [](const fs::path& d) { put(d / "meta.json", "{\"files\":"); },
       kUnreadable, kUnreadable},
      {"meta.json nested 100,000 deep",
       [](const fs::path& d) { put(d / "meta.json", nested_arrays(100'000)); }, kUnreadable,
       kUnreadable},
      {"no recorded hashes", [](const fs::path& d) { put(d / "meta.json", "[]"); }, kRawMismatch, {}},
      {"a recorded hash in upper case",
       [](const fs::path& d) {
         // The digest keeps its value and only its letters change case, so the expected mismatch
         // shows that hashes are compared as exact text.
         Json meta = *parse_json(slurp(d / "meta.json"));
         std::string hash = meta["files"]["iconstate.raw.plist"];
         for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         meta["files"]["iconstate.raw.plist"] = hash;
         put(d / "meta.json", dump_disk(meta));
       },
       kRawMismatch, {}},
      {"one byte of the app list changed", [](const fs::path& d) { tamper(d / "inventory.json", 5); },
       {}, kInventoryMismatch},
      {"the app list missing", [](const fs::path& d) { fs::remove(d / "inventory.json"); }, {},
       kUnreadable},
      {"the app list matches its hash but is not JSON",
       [](const fs::path& d) {
         // The recorded hash is updated to fit the new text, so the hash check passes and the
         // error has to come from parsing: unreadable, not a mismatch.
         put(d / "inventory.json", "not json");
         Json meta = *parse_json(slurp(d / "meta.json"));
         meta["files"]["inventory.json"] = sha256_hex("not json");
         put(d / "meta.json", dump_disk(meta));
       },
       {}, kUnreadable},
      {"the app list matches its hash but nests 100,000 deep",
       [](const fs::path& d) {
         // The matching hash lets 100,000 levels reach the parser, which has to answer with an
         // ordinary error and not exhaust the stack.
         const std::string deep = nested_arrays(100'000);
         put(d / "inventory.json", deep);
         Json meta = *parse_json(slurp(d / "meta.json"));
         meta["files"]["inventory.json"] = sha256_hex(deep);
         put(d / "meta.json", dump_disk(meta));
       },
       {}, kUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new capture per case keeps one kind of damage from leaking into the next. It includes an
    // inventory, so that load_inventory has something to check.
    const fs::path dir = capture(true);
    c.damage(dir);
    const auto raw = load_raw(dir.string());
    const auto state = load_state(dir.string());
    const auto inventory = load_inventory(dir.string());
    // An empty code in the table means success. The branch is needed because error() may only be
    // called on a result that failed.
    if (c.raw.code.empty()) {
      EXPECT_TRUE(raw);
      EXPECT_TRUE(state);
    } else {
      EXPECT_EQ(raw.error(), c.raw);
      EXPECT_EQ(state.error(), c.raw);
    }
    if (c.inventory.code.empty()) {
      EXPECT_TRUE(inventory);
    } else {
      EXPECT_EQ(inventory.error(), c.inventory);
    }
  }
}

TEST_F(SnapshotStore, FilesAreNotFollowedOutOfTheirFolder) {
  // The error of a result, or an empty code when it succeeded.
  const auto error_of = [](const auto& result) { return result ? AppError() : result.error(); };
  // Each file is replaced by a link to an identical copy outside the data folder.
  const struct {
    const char* name;
    AppError state;      // load_state
    AppError inventory;  // load_inventory
  } cases[] = {
      {"meta.json", kUnreadable, kUnreadable},
      {"iconstate.raw.plist", kUnreadable, {}},
      {"inventory.json", {}, kUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = capture(true);
    // The outside folder is a sibling of data under tmp, so the link's target lies beyond the data
    // folder. Its bytes are identical and would pass the hash check, which leaves the link itself
    // as the reason for refusal.
    const fs::path copy = tmp / "outside" / c.name;
    fs::create_directories(copy.parent_path());
    fs::copy_file(dir / c.name, copy, fs::copy_options::overwrite_existing);
    // The original has to go first, because create_symlink fails when the name already exists.
    fs::remove(dir / c.name);
    fs::create_symlink(copy, dir / c.name);
    EXPECT_EQ(error_of(load_state(dir.string())), c.state);
    EXPECT_EQ(error_of(load_inventory(dir.string())), c.inventory);
  }
  // A listed entry that links to a snapshot folder elsewhere is not read.
  const fs::path elsewhere = capture(false);
  const fs::path moved = tmp / "outside" / "snapshot";
  // The folder is moved out complete and a link takes its old name, so following the link would
  // find valid metadata.
  fs::rename(elsewhere, moved);
  fs::create_symlink(moved, elsewhere);
  const Json rows = MUST(list(device_ref(kUdid)));
  ASSERT_FALSE(rows.empty());
  // This capture was the last and therefore sorts first. The row names the link, not its target.
  EXPECT_EQ(rows[0], Json({{"snapshotDir", elsewhere.string()}, {"readable", false}}));
}

TEST_F(SnapshotStore, AnInventoryIsReadOnlyWhenTheMetadataRecordsOne) {
  const fs::path dir = capture(false);
  // The file is present and well formed but has no hash in meta.json. The result is a successful
  // empty optional, not an error, so a stray file cannot pass as part of the snapshot.
  put(dir / "inventory.json", "{\"apps\": []}");
  EXPECT_EQ(MUST(load_inventory(dir.string())), std::nullopt);
}

TEST_F(SnapshotStore, AnUnusableIconStateFailsAsAnIncompleteRead) {
  const fs::path dir = capture(false);
  // This is a valid property list whose root is a string where a layout needs containers. With its
  // hash recorded below, load_raw accepts it, and only load_state, which parses the layout, fails.
  const std::string not_a_layout = "<plist version=\"1.0\"><string>x</string></plist>";
  put(dir / "iconstate.raw.plist", not_a_layout);
  Json meta = *parse_json(slurp(dir / "meta.json"));
  meta["files"]["iconstate.raw.plist"] = sha256_hex(not_a_layout);
  put(dir / "meta.json", dump_disk(meta));
  EXPECT_TRUE(load_raw(dir.string()));
  EXPECT_EQ(load_state(dir.string()).error().code, "INCOMPLETE_READ");
}

TEST_F(SnapshotStore, TheListShowsTheNewest200NewestFirst) {
  fs::create_directories(snapshots());
  char name[64];
  for (int i = 0; i < 250; ++i) {
    // 250 seconds apart, written in a scrambled order.
    const int n = (i * 37) % 250;
    std::snprintf(name, sizeof name, "20260102T03%02d%02d000000Z_read_0123456789ab", n / 60, n % 60);
    fs::create_directory(snapshots() / name);
    put(snapshots() / name / "meta.json", Json({{"label", "read"}, {"observedAt", n}}).dump());
  }
  const Json rows = MUST(list(device_ref(kUdid)));
  ASSERT_EQ(rows.size(), 200u);
  for (int k = 0; k < 200; ++k) {
    // Row 0 is n = 249 and row 199 is n = 50, so the 50 oldest entries, 0 to 49, are the ones cut
    // off.
    const int n = 249 - k;
    std::snprintf(name, sizeof name, "20260102T03%02d%02d000000Z_read_0123456789ab", n / 60, n % 60);
    EXPECT_EQ(rows[k]["snapshotDir"], (snapshots() / name).string());
    EXPECT_EQ(rows[k]["observedAt"], n);
  }
}

TEST_F(SnapshotStore, ListRowsTellReadableFromUnreadableEntries) {
  // The capture is stamped 03:04:06 on 2 January, later than the three entries below, so the rows
  // come back in the order complete, no metadata, stray file, array metadata.
  const fs::path complete = capture(false, "post0");
  fs::create_directories(snapshots() / "20260102T000000000000Z_read_000000000000");  // no meta
  put(snapshots() / "20260101T000000000000Z_stray.txt", "not a folder");
  fs::create_directories(snapshots() / "20260100T000000000000Z_read_111111111111");
  // Day 00 is in no calendar, yet the entry is listed last, which fits an order by name as text.
  put(snapshots() / "20260100T000000000000Z_read_111111111111" / "meta.json", "[1, 2]");

  const Json rows = MUST(list(device_ref(kUdid)));
  ASSERT_EQ(rows.size(), 4u);
  const Json meta = MUST(read_meta(complete));
  EXPECT_EQ(rows[0], Json({{"snapshotDir", complete.string()},
                           {"readable", true},
                           {"label", "post0"},
                           {"observedAt", meta["observedAt"]},
                           {"device", meta["device"]},
                           {"helperVersion", meta["helperVersion"]}}));
  EXPECT_EQ(rows[1], Json({{"snapshotDir", (snapshots() / "20260102T000000000000Z_read_000000000000").string()},
                           {"readable", false}}));
  EXPECT_EQ(rows[2], Json({{"snapshotDir", (snapshots() / "20260101T000000000000Z_stray.txt").string()},
                           {"readable", false}}));
  // Metadata that parses but is not an object still counts as readable, with null for each field.
  // The folder has no raw file either, so readable says nothing about whether the snapshot would
  // load.
  EXPECT_EQ(rows[3], Json({{"snapshotDir", (snapshots() / "20260100T000000000000Z_read_111111111111").string()},
                           {"readable", true},
                           {"label", nullptr},
                           {"observedAt", nullptr},
                           {"device", nullptr},
                           {"helperVersion", nullptr}}));
}

TEST_F(SnapshotStore, MetadataNestedTooDeepListsAsUnreadable) {
  const fs::path complete = capture(false);
  const fs::path deep = snapshots() / "20260100T000000000000Z_read_222222222222";
  fs::create_directories(deep);
  put(deep / "meta.json", nested_arrays(100'000));
  const Json rows = MUST(list(device_ref(kUdid)));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["snapshotDir"], complete.string());
  EXPECT_EQ(rows[0]["readable"], true);
  EXPECT_EQ(rows[1], Json({{"snapshotDir", deep.string()}, {"readable", false}}));
}

TEST_F(SnapshotStore, ListRefusesMalformedReferencesAndMissingFoldersListEmpty) {
  // A well-formed reference without a folder is an empty list, not an error, and so is one whose
  // snapshots entry is a plain file.
  EXPECT_EQ(MUST(list("dev-0123456789ab")), Json::array());
  fs::create_directories(root / "devices" / "dev-0123456789ab");
  put(root / "devices" / "dev-0123456789ab" / "snapshots", "a file, not a folder");
  EXPECT_EQ(MUST(list("dev-0123456789ab")), Json::array());
  // Hex digits must be lower case. The next reference would climb out of the data folder if it
  // were joined to a path, and it is refused by its form.
  EXPECT_EQ(list("dev-0123456789AB").error(), AppError("CONFLICT", "Invalid device reference"));
  EXPECT_EQ(list("../../../../etc").error(), AppError("CONFLICT", "Invalid device reference"));
}

TEST_F(SnapshotStore, RowsNameTheFolderAsTheDataFolderVariableSpellsIt) {
  // A relative data folder stays relative in the rows.
  const fs::path cwd = fs::current_path();
  // The working directory belongs to the whole process, and the relative "data" is resolved
  // against it, so both the capture and the listing must run before it is restored.
  fs::current_path(tmp.path);
  variable.set("data");
  const fs::path dir = capture(false);
  const Json rows = MUST(list(device_ref(kUdid)));
  // Restored before ASSERT_EQ, which leaves the test at once on failure and would otherwise keep
  // later tests in the temporary folder.
  fs::current_path(cwd);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["snapshotDir"], dir.string());
  EXPECT_TRUE(rows[0]["snapshotDir"].get<std::string>().starts_with("data/devices/dev-"));
}

}  // namespace
}  // namespace zpk::snapshot
