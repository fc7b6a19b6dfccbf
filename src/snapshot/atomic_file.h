// Atomic and verified file writes: every file under the data folder is written this way, so a
// reader sees either the old file or the complete new one, never a mix.
//
// write_atomic writes the bytes to <target>.tmp beside the target (removing whatever stands under
// that name and creating the file anew, never through a symbolic link), forces them to disk,
// renames the temporary file over the target and syncs the folder. A rename refused with permission
// denied is taken for another program holding the file and is retried with a growing wait
// (100 ms, 200 ms, ... 1900 ms: 20 attempts in all). write_verified then reads the target back
// and compares its SHA-256 with that of the bytes meant to be written.
//
// write_atomic_all writes many files as write_atomic would one after the other, but makes them
// durable together (see there).
//
// All are coroutines: every file-system call runs on the blocking pool and the waits between
// attempts are timers, so no worker thread is held. `bytes` (and `files`) must stay alive until
// the returned awaitable has completed (co_await it at once).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

#include "core/app_error.h"
#include "core/bytes.h"
#include "snapshot/posix_files.h"

namespace zpk::snapshot {

// The file-system calls of the data folder's writers, replaceable in tests.
struct FileOps {
  std::function<posix::SysResult<void>(const std::filesystem::path&)> create_folders;
  // Creates exactly one folder; fails when the name is taken.
  std::function<posix::SysResult<void>(const std::filesystem::path&)> create_folder;
  // Creates the file anew (removing what stands under its name), writes every byte and forces
  // it to stable storage.
  std::function<posix::SysResult<void>(const std::filesystem::path&, BytesView)> write_synced;
  // Creates the file anew and writes every byte, leaving it open and not yet forced to stable
  // storage. What stands under the name is removed first when `replace` is true; otherwise the
  // call fails with EEXIST.
  std::function<posix::SysResult<posix::Fd>(const std::filesystem::path&, BytesView, bool replace)>
      write_unsynced;
  // Forces the open files to stable storage together (posix::sync_together): the index of the
  // first that could not be, or nothing.
  std::function<std::optional<std::size_t>(std::span<const posix::Fd>)> sync_together;
  std::function<posix::SysResult<void>(const std::filesystem::path&, const std::filesystem::path&)>
      rename;
  std::function<posix::SysResult<void>(const std::filesystem::path&)> remove;
  std::function<posix::SysResult<void>(const std::filesystem::path&)> sync_folder;
  std::function<posix::SysResult<Bytes>(const std::filesystem::path&)> read_all;
  // Waits between rename attempts; the real one is a timer on the caller's executor.
  std::function<asio::awaitable<void>(std::chrono::milliseconds)> sleep;
};

// The real calls.
const FileOps& real_file_ops();

inline constexpr int kRenameAttempts = 20;
inline constexpr std::chrono::milliseconds kRenameWaitStep{100};

// Failures, all SNAPSHOT_FAILED: "Could not create the local data folder" (the parent folders),
// "Could not write a local file" (creating, writing or syncing <target>.tmp, which is then left
// for the next write to replace), "<file name> is in use by another program; try again" (the
// rename, after which <target>.tmp is deleted). The target is never left half-written.
asio::awaitable<Result<void>> write_atomic(asio::thread_pool& pool, std::filesystem::path target,
                                           BytesView bytes, const FileOps& ops = real_file_ops());

// One file of write_atomic_all.
struct FileWrite {
  std::filesystem::path target;
  BytesView bytes;
};

// The most files that write_atomic_all holds open at once, far below any limit on open files.
inline constexpr std::size_t kFilesPerBatch = 64;

// The files in order, with write_atomic's outcome had it been called for each in turn: the same
// files on disk, and on the first failure that file's error, the files before it complete and
// the files after it never written (their temporary files are removed). What differs is when
// the data is made durable: in batches of up to kFilesPerBatch files, every temporary file of the
// batch is written, then all of them are forced to stable storage together, then they are
// renamed over their targets in order; every folder that received a file is synced once at the
// end. So no file is renamed before its bytes are on disk, and all are durable when this
// returns. A file whose temporary name is already taken within a batch (the same target twice,
// or two names one file system holds for one) starts the next batch, so the later write wins.
asio::awaitable<Result<void>> write_atomic_all(asio::thread_pool& pool,
                                               std::span<const FileWrite> files,
                                               const FileOps& ops = real_file_ops());

// write_atomic, then the read-back. Returns sha256_hex(bytes). Further failures:
// SNAPSHOT_FAILED "Could not read back a saved file" and "A saved file did not read back
// correctly".
asio::awaitable<Result<std::string>> write_verified(asio::thread_pool& pool,
                                                    std::filesystem::path target, BytesView bytes,
                                                    const FileOps& ops = real_file_ops());

// The temporary file of a target: ".tmp" appended to its last component.
std::filesystem::path temporary_path(const std::filesystem::path& target);

}  // namespace zpk::snapshot
