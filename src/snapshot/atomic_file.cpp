#include "snapshot/atomic_file.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/hash.h"
#include "paths/path_text.h"
#include "runtime/runtime.h"
#include "snapshot/pool_step.h"

namespace zpk::snapshot {

namespace fs = std::filesystem;

namespace {

// The temporary file is made afresh: a leftover of an earlier failed write (or anything planted
// under its name, a symbolic link or a link to another file) is removed first, and the new one
// is created exclusively, so the bytes can only ever land in a file of this write's own.
posix::SysResult<posix::Fd> write_unsynced(const fs::path& path, BytesView bytes, bool replace) {
  if (replace) (void)posix::remove(path);  // a failure shows when the file is created
  auto file = posix::create_new(path);
  if (!file) return std::unexpected(file.error());
  if (auto w = posix::write_all(*file, bytes); !w) return std::unexpected(w.error());
  return file;
}

posix::SysResult<void> write_synced(const fs::path& path, BytesView bytes) {
  auto file = write_unsynced(path, bytes, true);
  if (!file) return std::unexpected(file.error());
  if (auto s = posix::sync(*file); !s) return s;
  return file->close();
}

asio::awaitable<void> timer_sleep(std::chrono::milliseconds wait) {
  co_await runtime::sleep_for(wait);
}

AppError folder_failed() {
  return AppError("SNAPSHOT_FAILED", "Could not create the local data folder");
}
AppError write_failed() { return AppError("SNAPSHOT_FAILED", "Could not write a local file"); }
AppError rename_failed(const fs::path& target) {
  return AppError("SNAPSHOT_FAILED",
                  paths::path_text(target.filename()) + " is in use by another program; try again");
}

bool retried(const posix::SysResult<void>& renamed, int attempt) {
  return !renamed && posix::is_permission_denied(renamed.error()) && attempt + 1 < kRenameAttempts;
}

// Renames tmp over target, from attempt `first` on: before attempt n (n > 0) it waits n times the
// wait step, and only an attempt refused with permission denied is followed by another, up to
// kRenameAttempts in all. Whether one succeeded.
asio::awaitable<bool> rename_into_place(asio::thread_pool& pool, const fs::path& tmp,
                                        const fs::path& target, const FileOps& ops,
                                        int first = 0) {
  for (int attempt = first; attempt < kRenameAttempts; ++attempt) {
    if (attempt > 0) co_await ops.sleep(kRenameWaitStep * attempt);
    const auto renamed = co_await on_pool(pool, [&] { return ops.rename(tmp, target); });
    if (succeeded(renamed)) co_return true;
    if (!renamed || !retried(*renamed, attempt)) co_return false;
  }
  co_return false;
}

// What one batch of write_atomic_all made ready, on the blocking pool: the temporary files of the
// first `ready` files, written and forced to stable storage; the temporary files of the first
// `written` exist. `failure`: the error of file `ready`, which ends the whole write.
struct Staged {
  std::size_t ready = 0;
  std::size_t written = 0;
  std::optional<AppError> failure;
};

Staged stage(std::span<const FileWrite> files, std::vector<fs::path>& folders,
             const FileOps& ops) {
  Staged out;
  std::vector<posix::Fd> open;
  for (const FileWrite& f : files) {
    if (open.size() == kFilesPerBatch) break;
    const fs::path parent = f.target.parent_path();
    if (!parent.empty() && std::find(folders.begin(), folders.end(), parent) == folders.end()) {
      if (!ops.create_folders(parent)) {
        out.failure = folder_failed();
        break;
      }
      folders.push_back(parent);
    }
    // Within a batch a name already taken is this batch's own: the file waits for the next one.
    auto file = ops.write_unsynced(temporary_path(f.target), f.bytes, open.empty());
    if (!file && !open.empty() && file.error() == std::errc::file_exists) break;
    if (!file) {
      out.failure = write_failed();
      break;
    }
    open.push_back(std::move(*file));
  }
  out.written = out.ready = open.size();
  if (const auto unsynced = ops.sync_together(open)) {
    out.ready = *unsynced;
    out.failure = write_failed();
  }
  for (std::size_t i = 0; i < out.ready; ++i) {
    if (!open[i].close()) {
      out.ready = i;
      out.failure = write_failed();
    }
  }
  return out;
}

}  // namespace

const FileOps& real_file_ops() {
  static const FileOps ops{
      .create_folders = posix::create_folders,
      .create_folder = posix::create_folder,
      .write_synced = write_synced,
      .write_unsynced = write_unsynced,
      .sync_together = posix::sync_together,
      .rename = posix::rename,
      .remove = posix::remove,
      .sync_folder = posix::sync_folder,
      .read_all = posix::read_all,
      .sleep = timer_sleep,
  };
  return ops;
}

fs::path temporary_path(const fs::path& target) {
  fs::path tmp = target;
  tmp += ".tmp";
  return tmp;
}

asio::awaitable<Result<void>> write_atomic(asio::thread_pool& pool, fs::path target,
                                           BytesView bytes, const FileOps& ops) {
  const fs::path parent = target.parent_path();
  if (!parent.empty()) {
    const auto made = co_await on_pool(pool, [&] { return ops.create_folders(parent); });
    if (!succeeded(made)) co_return std::unexpected(folder_failed());
  }

  const fs::path tmp = temporary_path(target);
  const auto written = co_await on_pool(pool, [&] { return ops.write_synced(tmp, bytes); });
  if (!succeeded(written)) co_return std::unexpected(write_failed());

  if (co_await rename_into_place(pool, tmp, target, ops)) {
    // The rename is done; syncing the folder only makes it durable sooner, so its failure does
    // not turn a completed write into an error.
    if (!parent.empty()) (void)co_await on_pool(pool, [&] { return ops.sync_folder(parent); });
    co_return Result<void>{};
  }
  (void)co_await on_pool(pool, [&] { return ops.remove(tmp); });
  co_return std::unexpected(rename_failed(target));
}

asio::awaitable<Result<void>> write_atomic_all(asio::thread_pool& pool,
                                               std::span<const FileWrite> files,
                                               const FileOps& ops) {
  std::vector<fs::path> folders;  // made by this call
  std::vector<fs::path> filled;   // that received a file, to be synced at the end
  std::optional<AppError> failure;
  for (std::size_t begin = 0; begin < files.size() && !failure;) {
    const auto batch = files.subspan(begin);
    const auto made = co_await on_pool(pool, [&] { return stage(batch, folders, ops); });
    const Staged staged = made.value_or(Staged{.failure = write_failed()});
    failure = staged.failure;

    // In order, each over its target; one refused for permission gets write_atomic's retries.
    std::size_t renamed = 0;
    while (renamed < staged.ready) {
      const auto run = co_await on_pool(pool, [&] {
        std::pair<std::size_t, bool> stop{staged.ready, false};  // where, and whether to retry
        for (std::size_t i = renamed; i < staged.ready; ++i) {
          const auto r = ops.rename(temporary_path(batch[i].target), batch[i].target);
          if (!r) return std::pair{i, retried(r, 0)};
        }
        return stop;
      });
      const auto [stopped, retry] = run.value_or(std::pair{renamed, false});
      renamed = stopped;
      if (renamed == staged.ready) break;
      const FileWrite& f = batch[renamed];
      const fs::path tmp = temporary_path(f.target);
      if (retry && co_await rename_into_place(pool, tmp, f.target, ops, 1)) {
        ++renamed;
        continue;
      }
      (void)co_await on_pool(pool, [&] { return ops.remove(tmp); });
      failure = rename_failed(f.target);
      break;
    }
    for (std::size_t i = 0; i < renamed; ++i) {
      const fs::path parent = batch[i].target.parent_path();
      if (!parent.empty() && std::find(filled.begin(), filled.end(), parent) == filled.end()) {
        filled.push_back(parent);
      }
    }
    // The files after the failing one are dropped: none of their temporary files stays (nor
    // one that staging began after a file that then could not be renamed).
    if (failure) {
      const std::size_t end =
          renamed < staged.ready
              ? std::min(batch.size(), std::max(staged.written, staged.ready + 1))
              : staged.written;
      (void)co_await on_pool(pool, [&] {
        for (std::size_t i = renamed + 1; i < end; ++i) {
          (void)ops.remove(temporary_path(batch[i].target));
        }
        return true;
      });
    }
    begin += renamed;
  }
  // Like write_atomic's, a failed folder sync does not undo a completed write.
  for (const fs::path& folder : filled) {
    (void)co_await on_pool(pool, [&] { return ops.sync_folder(folder); });
  }
  if (failure) co_return std::unexpected(*failure);
  co_return Result<void>{};
}

asio::awaitable<Result<std::string>> write_verified(asio::thread_pool& pool, fs::path target,
                                                    BytesView bytes, const FileOps& ops) {
  ZPK_CO_CHECK(co_await write_atomic(pool, target, bytes, ops));
  std::string expected = sha256_hex(bytes);
  const auto read = co_await on_pool(pool, [&] { return ops.read_all(target); });
  if (!succeeded(read)) co_return fail("SNAPSHOT_FAILED", "Could not read back a saved file");
  if (sha256_hex(**read) != expected) {
    co_return fail("SNAPSHOT_FAILED", "A saved file did not read back correctly");
  }
  co_return expected;
}

}  // namespace zpk::snapshot
