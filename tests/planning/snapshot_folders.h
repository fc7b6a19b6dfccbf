// Test helper: a data folder in a temporary folder (ZPK_LAB_DATA_DIR points at it for the
// helper's lifetime) into which snapshot folders are written as the capture writes them: the
// icon state in XML form, "inventory.json" when given, and "meta.json" with the files' hashes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/hash.h"
#include "core/json.h"
#include "paths/data_root.h"
#include "plist/codec.h"
#include "support/file_contents.h"
#include "support/must.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace zpk::testing {

inline constexpr const char* kDeviceRef = "dev-0123456789ab";

struct SnapshotFolders {
  TempFolder root;
  ScopedEnv env{paths::kDataDirVariable, root.path.string()};
  int written = 0;

  // Writes a snapshot of `containers`; `meta` holds the metadata members besides "files" (by
  // default the device reference and the default metrics). Returns the folder as text.
  std::string write(const plist::Array& containers, std::optional<Json> inventory = Json{{"apps", Json::array()}},
                    Json meta = Json{{"deviceRef", kDeviceRef}, {"metrics", Json::object()}}) {
    const std::filesystem::path folder = root.path / "devices" / kDeviceRef / "snapshots" /
                                         ("20260102T030405" + std::to_string(100000 + written++) + "Z_read");
    std::filesystem::create_directories(folder);
    const Bytes raw = MUST(plist::write_xml(plist::Value(containers)));
    put(folder / "iconstate.raw.plist", raw);
    Json files = {{"iconstate.raw.plist", sha256_hex(raw)}};
    if (inventory) {
      const std::string text = dump_disk(*inventory);
      put(folder / "inventory.json", text);
      files["inventory.json"] = sha256_hex(text);
    }
    if (meta.is_object()) meta["files"] = files;
    put(folder / "meta.json", dump_disk(meta));
    return folder.string();
  }
};

// An inventory of user apps with these bundle identifiers.
inline Json user_apps(std::initializer_list<const char*> ids) {
  Json apps = Json::array();
  for (const char* id : ids) apps.push_back({{"ApplicationType", "User"}, {"CFBundleIdentifier", id}});
  return {{"apps", apps}};
}

}  // namespace zpk::testing
