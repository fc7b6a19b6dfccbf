// The thin wrapper over the POSIX file calls that the data folder uses. Every function returns
// std::expected with the operating system's error as a std::error_code; nothing here throws
// or leaves a descriptor open.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include "core/bytes.h"

namespace zpk::snapshot::posix {

template <class T>
using SysResult = std::expected<T, std::error_code>;

// An owned file descriptor, closed when it goes out of scope.
struct Fd {
  int fd = -1;

  Fd() = default;
  explicit Fd(int owned) : fd(owned) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  // Closes now and reports the result; the descriptor is gone either way.
  SysResult<void> close();
};

// Creates the folder and every missing folder above it; an existing folder is fine.
SysResult<void> create_folders(const std::filesystem::path& folder);
// Creates exactly this folder; fails when anything of that name exists.
SysResult<void> create_folder(const std::filesystem::path& folder);

// Creates a new file for writing, with 0666 less the creation mask. Fails when anything of that
// name exists, a symbolic link included: it never writes through a link or into a file that
// someone else made.
SysResult<Fd> create_new(const std::filesystem::path& path);
// Writes every byte; a write that accepts nothing counts as a failure (EIO).
SysResult<void> write_all(const Fd& file, BytesView bytes);
// Forces data and metadata to stable storage (F_FULLFSYNC on macOS, fsync elsewhere).
SysResult<void> sync(const Fd& file);
// Forces several files to stable storage, as sync does each, at about the cost of one: on Linux
// one syncfs of the first file's file system writes them all out in one journal commit, and each
// file's own fsync then confirms it (finding little left to do, and reporting that file's own
// write-back failure, if any); on macOS each file's fsync hands its data to the drive and one
// F_FULLFSYNC flushes the drive's cache for all of them. The index of the first file that could
// not be synchronised, or nothing when every one was. One file is simply synced.
std::optional<std::size_t> sync_together(std::span<const Fd> files);
// Opens the folder and forces its entries (a rename into it) to stable storage.
SysResult<void> sync_folder(const std::filesystem::path& folder);

// rename(2): replaces an existing target.
SysResult<void> rename(const std::filesystem::path& from, const std::filesystem::path& to);
SysResult<void> remove(const std::filesystem::path& path);

// The whole content of a regular file. A symbolic link in the last component is refused
// (ELOOP), so a file read from a folder is always that folder's own.
SysResult<Bytes> read_all(const std::filesystem::path& path);

// EACCES or EPERM.
bool is_permission_denied(const std::error_code& error);

}  // namespace zpk::snapshot::posix
