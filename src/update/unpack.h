// Unpacking a release archive (a gzip-compressed tar) into a folder, with libarchive.
//
// The archive is refused as a whole, and unpacking stops, at the first entry that could reach
// outside the folder or make something other than files, folders and links: an absolute name, a
// ".." component, a symbolic link whose target is absolute or climbs out of the folder, a hard
// link to a name outside it, a device, a FIFO or a socket. Nothing is ever written through a
// symbolic link. Owners are not restored and set-user-id bits are dropped. Sizes are bounded so
// that a small archive cannot fill the disk.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/bytes.h"

namespace zpk::update {

struct UnpackLimits {
  std::size_t max_entries = 10'000;
  // The files' sizes together, each as its entry declares it (a sparse file's holes count).
  std::size_t max_bytes = std::size_t{2} * 1024 * 1024 * 1024;
};

// An entry name made relative to the archive's root: "." components and repeated "/" dropped.
// nullopt for an absolute name or one with a ".." component; "" names the root itself.
std::optional<std::string> entry_path(std::string_view name);

// Whether a symbolic link at `link` (an entry_path) with this target stays inside the root.
bool link_stays_inside(std::string_view link, std::string_view target);

// Unpacks `archive` into `folder`, which must exist, be empty and have no symbolic link in its
// path. On an error the folder may hold part of the archive; the caller removes it.
std::expected<void, std::string> unpack_archive(BytesView archive,
                                                const std::filesystem::path& folder,
                                                const UnpackLimits& limits = {});

}  // namespace zpk::update
