/*
 * Answers fixed values for the version and the platform, and turns a page key into an address
 * passed to open_uri. open_site_page feeds site_base_url into site_page_url, and a failure there
 * returns before anything is opened.
 */
#include "app/general_commands.h"

#include <array>
#include <utility>

#include "app/app_context.h"
#include "prereq/open_uri.h"

namespace zpk::app {

std::string site_base_url() {
  std::string base = ZPK_SITE_URL;
  if (!base.empty() && !base.ends_with('/')) base += '/';
  return base;
}

Result<std::string> site_page_url(std::string_view base, std::string_view page) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kPages{{
      {"home", ""},
      {"support", "support/"},
      {"privacy", "privacy/"},
      {"refunds", "refunds/"},
      {"terms", "terms/"},
  }};
  for (const auto& [key, path] : kPages) {
    if (key != page) continue;
    // Tested after the key has matched, so an unknown key answers "Unknown page" even when the
    // base is empty.
    if (base.empty()) return fail("HOST", "Could not open the link");
    return std::string(base) + std::string(path);
  }
  return fail("HOST", "Unknown page");
}

Json app_version() {
  return std::string(kVersion);
}

Json host_platform() {
  return "macos";
}

Result<Json> open_site_page(std::string_view page) {
  const std::string url = ZPK_TRY(site_page_url(site_base_url(), page));
  ZPK_TRY(prereq::open_uri(url));
  return Json(nullptr);
}

}  // namespace zpk::app
