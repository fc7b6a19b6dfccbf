// libFuzzer target of the snapshot readers: the input becomes the three files of a snapshot folder
// ("meta.json", "iconstate.raw.plist", "inventory.json", in this order, separated by kSeparator),
// which are then read back as the program reads them: the metadata, the raw icon state with its
// layout, summary and fidelity checks, the app list, and the folder's row in the snapshot list.
// An input whose first byte is odd first has the metadata's recorded hashes set to those of the
// other two files (when the metadata is an object), so that the readers get past the hash checks.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "core/hash.h"
#include "core/json.h"
#include "snapshot/hashes.h"
#include "snapshot/snapshot_files.h"
#include "snapshot/snapshot_store.h"
#include "snapshot/summary.h"
#include "target_support.h"

namespace {

namespace fs = std::filesystem;
using namespace zpk;

using fuzz::take_part;

constexpr std::string_view kDeviceRef = "dev-0123456789ab";

fs::path data_folder;

void put(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                 static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  data_folder = fuzz::own_folder();
  ::setenv("ZPK_LAB_DATA_DIR", data_folder.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool fix_hashes = data[0] & 1;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string meta(take_part(rest));
  const std::string_view raw = take_part(rest);
  const std::string_view inventory = take_part(rest);
  if (fix_hashes) {
    if (auto parsed = parse_json(meta); parsed && parsed->is_object()) {
      (*parsed)["files"][std::string(snapshot::kRawFile)] = sha256_hex(raw);
      (*parsed)["files"][std::string(snapshot::kInventoryFile)] = sha256_hex(inventory);
      meta = dump_disk(*parsed);
    }
  }

  const fs::path snapshots = data_folder / "devices" / kDeviceRef / "snapshots";
  const fs::path folder = snapshots / "20260102T030405123456Z_read_0123456789ab";
  fs::create_directories(folder);
  put(folder / snapshot::kMetaFile, meta);
  put(folder / snapshot::kRawFile, raw);
  put(folder / snapshot::kInventoryFile, inventory);

  (void)snapshot::read_meta(folder);
  (void)snapshot::load_inventory(folder.string());
  if (const auto state = snapshot::load_state(folder.string())) {
    (void)dump_compact(snapshot::summarize(state->layout.containers));
    (void)snapshot::fidelity(raw, state->layout.containers);
  }
  const auto rows = snapshot::list(kDeviceRef);
  if (!rows || rows->size() != 1) std::abort();  // the list never fails for a valid reference
  (void)dump_compact(*rows);
  return 0;
}
