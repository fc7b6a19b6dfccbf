/*
 * Wraps POSIX file calls so that a failure comes back as a value holding the errno of the call
 * that failed. Fd owns a descriptor and closes it on each way out, early returns included. Writing
 * a file durably takes several of these in order: create_new, write_all and sync on the same Fd,
 * then a rename and sync_folder on the folder that holds the name.
 */
#include "snapshot/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zpk::snapshot::posix {

namespace {

// errno has to be captured before another call can overwrite it. A `return failure()` builds its
// result before local Fd objects are destroyed, so their close cannot change the error reported.
std::error_code last_error() { return {errno, std::generic_category()}; }
std::unexpected<std::error_code> failure() { return std::unexpected(last_error()); }

}  // namespace

// The descriptor held so far is closed first and its close result is dropped; call close()
// beforehand where that result matters. The source is left at -1, so its destructor does nothing.
Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    (void)close();
    fd = std::exchange(other.fd, -1);
  }
  return *this;
}

Fd::~Fd() { (void)close(); }

SysResult<void> Fd::close() {
  if (fd < 0) return {};
  // The descriptor is released even when close reports an error; never retry it.
  const int rc = ::close(std::exchange(fd, -1));
  // EINTR counts as success because the descriptor has already been given up.
  if (rc != 0 && errno != EINTR) return failure();
  return {};
}

SysResult<void> create_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ec);
  // create_directories accepts an existing entry of any kind at the end; demand a folder.
  if (!std::filesystem::is_directory(folder, ec)) {
    return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  }
  return {};
}

// mkdir tests and creates in one step, so of two callers racing for a name just one succeeds. The
// parent must already exist.
SysResult<void> create_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0777) != 0) return failure();
  return {};
}

SysResult<Fd> create_new(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return failure();
  return Fd(fd);
}

// write may accept fewer bytes than offered: if 6 of 10 are taken, the next turn offers the
// remaining 4. After a failure the file may hold the first part of the data.
SysResult<void> write_all(const Fd& file, BytesView bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(file.fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure();
    }
    if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

SysResult<void> sync(const Fd& file) {
#ifdef __APPLE__
  // Some file systems refuse F_FULLFSYNC; plain fsync then decides the result.
  if (::fcntl(file.fd, F_FULLFSYNC) == 0) return {};
#endif
  if (::fsync(file.fd) != 0) return failure();
  return {};
}

std::optional<std::size_t> sync_together(std::span<const Fd> files) {
  if (files.size() > 1) {
#ifdef __APPLE__
    bool handed_over = true;
    for (const Fd& f : files) handed_over = handed_over && ::fsync(f.fd) == 0;
    if (handed_over && ::fcntl(files.back().fd, F_FULLFSYNC) == 0) return std::nullopt;
#else
    // Only a head start: the fsync of each file below decides.
    (void)::syncfs(files.front().fd);
#endif
  }
  // Stops at the first failure: if the second of three files fails, the result is 1 and the third
  // is not tried. An empty span yields nothing, which reads as success.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!sync(files[i])) return i;
  }
  return std::nullopt;
}

SysResult<void> sync_folder(const std::filesystem::path& folder) {
  const int raw = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (raw < 0) return failure();
  const Fd dir(raw);
  return sync(dir);
}

SysResult<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return failure();
  return {};
}

SysResult<void> remove(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return failure();
  return {};
}

SysResult<Bytes> read_all(const std::filesystem::path& path) {
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return failure();
  const Fd file(raw);
  struct stat st{};
  // Checks the open descriptor, not the path, so the file tested is the one read below.
  if (::fstat(file.fd, &st) != 0) return failure();
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  Bytes out;
  // The size is only a hint for the allocation. Reading goes on until read returns 0, so a file
  // that grows or shrinks meanwhile still ends properly.
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure();
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

bool is_permission_denied(const std::error_code& error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

}  // namespace zpk::snapshot::posix
