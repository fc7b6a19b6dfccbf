#include "update/install.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "core/command_line.h"
#include "snapshot/posix_files.h"

namespace zpk::update {
namespace {

namespace fs = std::filesystem;
namespace posix = snapshot::posix;

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// An unpacking folder is in use while an installation holds the flock of the folder itself. The
// system drops that lock with the process that holds it, however the process ends, so a folder
// whose lock can be taken belongs to an installation that will never finish it.

posix::Fd open_folder(const fs::path& path) {
  return posix::Fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Whether `folder` is still the folder named `path` (no other process replaced it since it was
// opened) and this user's.
bool still_named(const posix::Fd& folder, const fs::path& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(folder.fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino &&
         held.st_uid == ::geteuid();
}

// A folder made for one installation and locked for as long as it lasts; removed with all it
// holds when the scope ends, before its lock goes.
struct UnpackFolder {
  fs::path path;
  posix::Fd lock;

  UnpackFolder(fs::path made, posix::Fd locked) : path(std::move(made)), lock(std::move(locked)) {}
  UnpackFolder(UnpackFolder&& other) noexcept
      : path(std::exchange(other.path, {})), lock(std::move(other.lock)) {}
  UnpackFolder& operator=(UnpackFolder&&) = delete;
  ~UnpackFolder() {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Removes the leftovers of installations that were killed or crashed while unpacking: every
// unpacking folder in `beside` whose lock can be taken. The folder of an installation still
// running is kept, and so is any folder that cannot be locked at all. What cannot be removed
// stays for a later try.
void remove_leftovers(const fs::path& beside) {
  std::error_code ec;
  for (fs::directory_iterator it(beside, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with(kUnpackPrefix)) continue;
    const posix::Fd folder = open_folder(it->path());
    if (folder.fd < 0 || ::flock(folder.fd, LOCK_EX | LOCK_NB) != 0) continue;
    if (!still_named(folder, it->path())) continue;
    std::error_code removed;
    fs::remove_all(it->path(), removed);
  }
}

// A new unpacking folder in `beside`, locked. Another installation's clean-up may find it in
// the instant between its making and its locking, take it for a leftover and remove it; then
// another is made. On a file system without locks the folder stays unlocked, and no clean-up
// removes it either, as none can lock it.
std::expected<UnpackFolder, std::string> make_unpack_folder(const fs::path& beside) {
  constexpr int kAttempts = 5;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string pattern = (beside / kUnpackPrefix).string() + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      return std::unexpected("no folder can be made beside the program: " + system_text(errno));
    }
    posix::Fd folder = open_folder(pattern);
    if (folder.fd < 0) {
      if (errno == ENOENT) continue;
      return std::unexpected("the unpacking folder cannot be opened: " + system_text(errno));
    }
    if (::flock(folder.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
    if (!still_named(folder, pattern)) continue;
    return UnpackFolder(std::move(pattern), std::move(folder));
  }
  return std::unexpected(std::string("the unpacking folders beside the program keep vanishing"));
}

}  // namespace

std::expected<fs::path, std::string> running_program() {
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("the program's file is unknown: " + ec.message());
  // The system marks a program whose file was removed or replaced since it started.
  if (program.string().ends_with(" (deleted)")) {
    return std::unexpected("the program's file was replaced while it ran");
  }
  return program;
}

std::expected<void, std::string> replace_program(BytesView archive, const fs::path& program,
                                                 const UnpackLimits& limits) {
  std::error_code ec;
  const fs::path beside = fs::canonical(program.parent_path(), ec);
  if (ec) return std::unexpected("the program's folder cannot be resolved: " + ec.message());
  remove_leftovers(beside);
  auto made = make_unpack_folder(beside);
  if (!made) return std::unexpected(std::move(made).error());
  const UnpackFolder folder = std::move(*made);

  if (auto unpacked = unpack_archive(archive, folder.path, limits); !unpacked) return unpacked;

  const fs::path fresh = folder.path / kProgramEntry;
  struct stat st {};
  if (::lstat(fresh.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::unexpected("the archive holds no program file \"" + std::string(kProgramEntry) +
                           "\"");
  }
  if (::chmod(fresh.c_str(), 0755) != 0) return std::unexpected(system_text(errno));
  {
    const posix::Fd file(::open(fresh.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.fd < 0) return std::unexpected(system_text(errno));
    if (auto synced = posix::sync(file); !synced) return std::unexpected(synced.error().message());
  }
  if (auto renamed = posix::rename(fresh, program); !renamed) {
    return std::unexpected("the program cannot be replaced: " + renamed.error().message());
  }
  // The program is replaced; a failure to sync its folder changes nothing for this start.
  (void)posix::sync_folder(program.parent_path());
  return {};
}

std::string restart_program(const fs::path& program) {
  std::vector<std::string> args = own_command_line();
  if (args.empty()) args.push_back(program.string());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Whatever this process opened stays behind: the web engine's helpers see their connection
  // close and end. Older kernels lack the call; their descriptors marked close-on-exec still go.
  (void)::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  // The worker threads block every signal, and the mask would pass to the new program.
  sigset_t none;
  sigset_t before;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, &before);

  ::execv(program.c_str(), argv.data());
  const int err = errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return "the new program cannot be started: " + system_text(err);
}

}  // namespace zpk::update
