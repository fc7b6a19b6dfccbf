// Opening a web address in the user's default browser. On macOS this is /usr/bin/open; this
// build's stand-in is xdg-open. The opener is started directly with the address as its only
// argument (never through a shell), inherits the standard streams, and is waited for.
#pragma once

#include <string_view>

#include "core/app_error.h"

namespace zpk::prereq {

inline constexpr const char* kOpener = "/usr/bin/xdg-open";

// Runs `opener` with `uri` as its single argument and waits for it to end. Fails with HOST
// "Could not open the link" when it cannot be started or ends other than with exit status 0.
// Blocks the calling thread.
Result<void> open_uri(std::string_view uri, const char* opener = kOpener);

}  // namespace zpk::prereq
