// The small commands served on the main thread: the version, the host platform and the maker's
// web pages.
#pragma once

#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/json.h"

namespace zpk::app {

// The base address of the maker's web site, from the build setting ZPK_SITE_URL, ending in
// "/"; empty when the build has none.
std::string site_base_url();

// The address of a site page: the base address followed by the page's path ("home" the root,
// "support", "privacy", "refunds", "terms" their folders). HOST "Unknown page" for any other
// key, compared exactly; HOST "Could not open the link" when the build has no site address.
Result<std::string> site_page_url(std::string_view base, std::string_view page);

// The command bodies. Each answers its JSON value or its error.
Json app_version();
Json host_platform();
Result<Json> open_site_page(std::string_view page);

}  // namespace zpk::app
