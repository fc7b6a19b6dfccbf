// Device references and the confinement of outside paths to the data folder.
//
// A DeviceRef ("dev-" and 12 lower-case hexadecimal digits) names every per-device folder, so no
// path holds a UDID. A path that the front end sends back is only used after
// ensure_in_data_root has resolved it and found it strictly inside the data folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace zpk::snapshot {

// "dev-" followed by the first 12 digits of the SHA-256 of the UDID's bytes as given (case
// matters). Always 16 characters; always accepted by paths::valid_device_ref.
std::string device_ref(std::string_view udid);

// Resolves `path` and the data folder to canonical form (absolute, no symbolic links, no "." or
// "..") and returns the resolved path when it lies strictly inside the data folder: the root's
// components followed by at least one more. The root itself, anything outside it, and any path
// that cannot be resolved (including a missing data folder) fail with CONFLICT "Path is outside
// the app's data folder". Callers use the returned path, never the text they received.
Result<std::filesystem::path> ensure_in_data_root(std::string_view path);

}  // namespace zpk::snapshot
