// Where the application keeps its files, and how a device is named there.
//
// The data folder is the value of ZPK_LAB_DATA_DIR when that is set, read anew on every call;
// otherwise the "Cobbleton" folder in the Application Support folder (on macOS
// ~/Library/Application Support; on the Linux build $XDG_DATA_HOME or ~/.local/share). The
// default is computed once per process; that computation also moves a folder of the former
// product name, "TessellaLab", to the new name once. Folders under the data folder are created
// by the first file written into them, never here.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/app_error.h"

namespace zpk::paths {

inline constexpr const char* kDataDirVariable = "ZPK_LAB_DATA_DIR";
inline constexpr std::string_view kFolderName = "Cobbleton";
inline constexpr std::string_view kFormerFolderName = "TessellaLab";

// The data folder. ZPK_LAB_DATA_DIR, when set to a non-empty, well-formed UTF-8 value, is
// returned unchanged (it may be relative; it is neither checked nor created). Otherwise the
// default folder of this process. Fails only when the variable is unset and the user has no
// home folder. Callers call it whenever they build a path and never keep its result.
Result<std::filesystem::path> data_root();

// The Application Support folder of the user, taken from the environment (HOME, and on the
// Linux build XDG_DATA_HOME) or, without HOME, from the user database.
Result<std::filesystem::path> application_support_folder();

// Decides the default data folder inside `support`, moving support/"TessellaLab" to
// support/"Cobbleton" when only the former exists and is a folder. When that move fails, the
// former folder is the answer. data_root runs this once per process.
std::filesystem::path default_data_folder(const std::filesystem::path& support);

// Accepts exactly "dev-" followed by 12 lower-case hexadecimal digits; anything else is
// CONFLICT "Invalid device reference". Check every reference from outside before it is joined
// into a path.
Result<void> valid_device_ref(std::string_view text);

}  // namespace zpk::paths
