// The icon cache: which icons a layout needs, the file each one is kept in, and which of them
// are not cached yet. Icons are kept as data folder/devices/<DeviceRef>/icons/<stem>.png.
#pragma once

#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "plist/value.h"

namespace zpk::device {

inline constexpr std::size_t kIconNameCharacters = 200;
// The longest stem in bytes: the cache file's name, and the name of the temporary file it is
// written through ("<stem>.png.tmp"), must stay within the file system's 255 bytes.
inline constexpr std::size_t kIconNameBytes = 255 - std::char_traits<char>::length(".png.tmp");

// The identifiers whose icons the items need, in byte order without duplicates: the ident of
// every app and web clip, the app of every widget; folders and unknown items give none, nor do
// identifiers that are not text (the empty text is kept).
std::set<std::string> icon_ids(std::span<const plist::Value* const> items);

// The file-name stem for an identifier: its first 200 characters, each letter or digit of any
// script and each of "-", "." and "_" kept, every other character replaced by "_", and cut at
// the last whole character that keeps it within kIconNameBytes. Text that is not UTF-8 counts
// one character per ill-formed sequence.
std::string icon_file_name(std::string_view id);

// The cache file of an identifier in `folder`: folder/<icon_file_name(id)>.png.
std::filesystem::path icon_path(const std::filesystem::path& folder, std::string_view id);

// The identifiers, in order, whose cache file does not exist in `folder` (metadata only,
// following symbolic links; any existing entry counts as cached).
std::vector<std::string> missing_icons(const std::set<std::string>& ids,
                                       const std::filesystem::path& folder);

// data folder/devices/<device_ref>/icons. The reference must be valid (paths::valid_device_ref).
Result<std::filesystem::path> icons_folder(std::string_view device_ref);

}  // namespace zpk::device
