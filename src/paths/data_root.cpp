#include "paths/data_root.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "paths/path_text.h"

namespace zpk::paths {

namespace fs = std::filesystem;

namespace {

// A variable that is unset, empty or not UTF-8 counts as absent. An empty ZPK_LAB_DATA_DIR
// would otherwise put every data file under the process's working folder.
const char* usable_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0' || !is_valid_utf8(value)) return nullptr;
  return value;
}

Result<fs::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return fs::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return fs::path(found->pw_dir);
  }
  return fail("SNAPSHOT_FAILED", "this Mac account has no home folder");
}

Result<fs::path> compute_default() {
  const fs::path support = ZPK_TRY(application_support_folder());
  return default_data_folder(support);
}

}  // namespace

Result<fs::path> application_support_folder() {
#ifdef __APPLE__
  const fs::path home = ZPK_TRY(home_folder());
  return home / "Library" / "Application Support";
#else
  // The XDG rule: a relative value is ignored.
  if (const char* xdg = usable_variable("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return fs::path(xdg);
  }
  const fs::path home = ZPK_TRY(home_folder());
  return home / ".local" / "share";
#endif
}

fs::path default_data_folder(const fs::path& support) {
  const fs::path current = support / kFolderName;
  const fs::path former = support / kFormerFolderName;
  std::error_code ec;
  if (fs::exists(current, ec)) return current;
  if (!fs::is_directory(former, ec)) return current;
  fs::rename(former, current, ec);
  return ec ? former : current;
}

Result<fs::path> data_root() {
  if (const char* value = usable_variable(kDataDirVariable)) return fs::path(value);
  // A function-local static: computed by the first caller, the others wait for it.
  static const Result<fs::path> default_folder = compute_default();
  return default_folder;
}

Result<void> valid_device_ref(std::string_view text) {
  bool ok = text.size() == 16 && text.starts_with("dev-");
  for (std::size_t i = 4; ok && i < text.size(); ++i) {
    const char c = text[i];
    ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  }
  if (!ok) return fail("CONFLICT", "Invalid device reference");
  return {};
}

}  // namespace zpk::paths
