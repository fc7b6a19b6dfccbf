/*
 * Checks how a phone's identifier becomes a folder name and which paths count as lying inside the
 * data folder. The path tests build real folders and symbolic links, point the data folder
 * variable at them and compare the resolved path or the refusal. Expected paths are built from the
 * temporary folder's own path, so these comparisons need that path to be free of links.
 */
#include "snapshot/data_paths.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/hash.h"
#include "paths/data_root.h"
#include "support/must.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace zpk::snapshot {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempFolder;

// The reference is 4 characters of prefix and 12 hash digits, 16 in all. Changing the case of the
// identifier gives another reference, so callers must pass it exactly as the phone reports it.
TEST(DeviceRef, IsDevAndTwelveDigitsOfTheUdidsHash) {
  const std::string udid = "00008030-001A2B3C4D5E802E";
  const std::string ref = device_ref(udid);
  EXPECT_EQ(ref, "dev-" + sha256_hex(udid).substr(0, 12));
  EXPECT_EQ(ref.size(), 16u);
  EXPECT_TRUE(paths::valid_device_ref(ref));
  EXPECT_NE(device_ref("00008030-001a2b3c4d5e802e"), ref) << "the bytes are hashed as received";
}

// A fixed digest catches a change in the hash function itself, which the test above would miss
// because it calls the same function.
TEST(DeviceRef, MatchesAKnownDigest) {
  // printf 'abc' | sha256sum -> ba7816bf8f01cfea...
  EXPECT_EQ(device_ref("abc"), "dev-ba7816bf8f01");
}

TEST(EnsureInDataRoot, AcceptsOnlyResolvedPathsStrictlyInside) {
  TempFolder tmp;
  const fs::path root = tmp / "Cobbleton";
  fs::create_directories(root / "devices" / "dev-0123456789ab" / "snapshots" / "s1");
  fs::create_directories(tmp / "outside");
  // Its path begins with the root's path as plain text, so a check by string prefix would let it
  // in; the comparison has to go by whole path components.
  fs::create_directories(tmp / "Cobbleton2" / "s");
  // The link targets exist, so a refusal comes from where the path leads and not from a missing
  // folder.
  fs::create_directory_symlink(tmp / "outside", root / "leads-out");
  fs::create_directory_symlink(root / "devices", tmp / "leads-in");
  ScopedEnv var(paths::kDataDirVariable, root.string());

  const fs::path inside = root / "devices" / "dev-0123456789ab" / "snapshots" / "s1";
  const struct {
    std::string what, path;
    std::optional<fs::path> accepted;  // the resolved path, or refused
  } cases[] = {
      {"a folder inside", inside.string(), inside},
      {"dot-dot that stays inside", (root / "devices/dev-0123456789ab/../dev-0123456789ab/snapshots/s1").string(), inside},
      {"a link from outside leading in", (tmp / "leads-in" / "dev-0123456789ab").string(), root / "devices" / "dev-0123456789ab"},
      {"the data folder itself", root.string(), std::nullopt},
      {"the data folder with a trailing slash", root.string() + "/", std::nullopt},
      {"the data folder through dot-dot", (root / "devices" / "..").string(), std::nullopt},
      {"dot-dot that leaves", (root / "devices" / ".." / ".." / "outside").string(), std::nullopt},
      {"a link inside leading out", (root / "leads-out").string(), std::nullopt},
      {"a sibling whose name extends the root's", (tmp / "Cobbleton2" / "s").string(), std::nullopt},
      {"a path that does not exist", (root / "devices" / "missing").string(), std::nullopt},
      {"an empty path", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = ensure_in_data_root(c.path);
    if (c.accepted) {
      ASSERT_TRUE(r) << c.what;
      EXPECT_EQ(*r, *c.accepted) << c.what;
    } else {
      ASSERT_FALSE(r) << c.what;
      // Every refusal gives the same error, whether the path leaves the folder, is missing or is
      // empty.
      EXPECT_EQ(r.error(), AppError("CONFLICT", "Path is outside the app's data folder")) << c.what;
    }
  }
}

// Both sides have to be resolved: the unresolved root ends in "alias", which is no parent of
// "real/devices".
TEST(EnsureInDataRoot, ARootReachedThroughALinkIsResolvedFirst) {
  TempFolder tmp;
  fs::create_directories(tmp / "real" / "devices");
  fs::create_directory_symlink(tmp / "real", tmp / "alias");
  ScopedEnv var(paths::kDataDirVariable, (tmp / "alias").string());
  EXPECT_EQ(MUST(ensure_in_data_root((tmp / "real" / "devices").string())),
            tmp / "real" / "devices");
}

// The path asked about does exist; it is the root that cannot be resolved, and this must lead to a
// refusal rather than to a check against nothing.
TEST(EnsureInDataRoot, AMissingDataFolderRefusesEverything) {
  TempFolder tmp;
  ScopedEnv var(paths::kDataDirVariable, (tmp / "missing").string());
  EXPECT_FALSE(ensure_in_data_root(tmp.path.string()));
}

}  // namespace
}  // namespace zpk::snapshot
