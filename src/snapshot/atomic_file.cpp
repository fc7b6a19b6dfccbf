#include "snapshot/atomic_file.h"

#include <utility>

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
posix::SysResult<void> write_synced(const fs::path& path, BytesView bytes) {
  (void)posix::remove(path);  // a failure shows when the file is created
  auto file = posix::create_new(path);
  if (!file) return std::unexpected(file.error());
  if (auto w = posix::write_all(*file, bytes); !w) return w;
  if (auto s = posix::sync(*file); !s) return s;
  return file->close();
}

asio::awaitable<void> timer_sleep(std::chrono::milliseconds wait) {
  co_await runtime::sleep_for(wait);
}

}  // namespace

const FileOps& real_file_ops() {
  static const FileOps ops{
      .create_folders = posix::create_folders,
      .create_folder = posix::create_folder,
      .write_synced = write_synced,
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
    if (!succeeded(made)) co_return fail("SNAPSHOT_FAILED", "Could not create the local data folder");
  }

  const fs::path tmp = temporary_path(target);
  const auto written = co_await on_pool(pool, [&] { return ops.write_synced(tmp, bytes); });
  if (!succeeded(written)) co_return fail("SNAPSHOT_FAILED", "Could not write a local file");

  const std::string name = paths::path_text(target.filename());
  for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
    const auto renamed = co_await on_pool(pool, [&] { return ops.rename(tmp, target); });
    if (succeeded(renamed)) {
      // The rename is done; syncing the folder only makes it durable sooner, so its failure
      // does not turn a completed write into an error.
      if (!parent.empty()) (void)co_await on_pool(pool, [&] { return ops.sync_folder(parent); });
      co_return Result<void>{};
    }
    const bool retry = renamed.has_value() && posix::is_permission_denied(renamed->error()) &&
                       attempt + 1 < kRenameAttempts;
    if (!retry) break;
    co_await ops.sleep(kRenameWaitStep * (attempt + 1));
  }
  (void)co_await on_pool(pool, [&] { return ops.remove(tmp); });
  co_return fail("SNAPSHOT_FAILED", name + " is in use by another program; try again");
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
