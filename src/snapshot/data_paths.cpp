/*
 * Derives the reference that stands for a phone's UDID and confirms that a received path resolves
 * to something below the data folder.
 */
#include "snapshot/data_paths.h"

#include <algorithm>
#include <system_error>

#include "core/hash.h"
#include "paths/data_root.h"

namespace zpk::snapshot {

namespace fs = std::filesystem;

std::string device_ref(std::string_view udid) { return "dev-" + sha256_hex(udid).substr(0, 12); }

Result<fs::path> ensure_in_data_root(std::string_view path) {
  const auto outside = [] { return fail("CONFLICT", "Path is outside the app's data folder"); };
  const auto root = paths::data_root();
  if (!root) return outside();
  std::error_code ec;
  const fs::path canonical_root = fs::canonical(*root, ec);
  if (ec) return outside();
  if (path.empty()) return outside();
  fs::path candidate = fs::canonical(fs::path(path), ec);
  if (ec) return outside();

  const auto root_size = std::distance(canonical_root.begin(), canonical_root.end());
  const auto candidate_size = std::distance(candidate.begin(), candidate.end());
  // Must come before std::equal, which reads as many components of the candidate as the root has.
  // Comparing components, not text, keeps root /a/b from matching /a/bc/d: "b" differs from "bc".
  if (candidate_size <= root_size) return outside();
  if (!std::equal(canonical_root.begin(), canonical_root.end(), candidate.begin())) {
    return outside();
  }
  return candidate;
}

}  // namespace zpk::snapshot
