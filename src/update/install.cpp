#include "update/install.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "core/command_line.h"
#include "snapshot/posix_files.h"

namespace zpk::update {
namespace {

namespace fs = std::filesystem;
namespace posix = snapshot::posix;

// A folder made for one installation, removed with all it holds when the scope ends.
struct UnpackFolder {
  fs::path path;
  ~UnpackFolder() {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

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
  std::string pattern = (beside / kUnpackPrefix).string() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected("no folder can be made beside the program: " + system_text(errno));
  }
  UnpackFolder folder{pattern};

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
