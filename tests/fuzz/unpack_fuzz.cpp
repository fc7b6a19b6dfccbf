// libFuzzer target of the release-archive unpacker. Each input is unpacked into a new, empty
// folder inside a sandbox folder that holds one file of its own beside it. An input whose first
// byte is odd is compressed with gzip first (its rest is taken as the tar stream), so that the
// fuzzer reaches the tar reader and the disk writer behind the decompression; otherwise the rest
// is the archive as downloaded. Beyond never crashing, whether the archive is refused or not:
// nothing is written outside the folder (the sandbox holds only the folder and the file, and the
// file keeps its bytes and its only name), and an archive that unpacks leaves no link in the
// folder that leads outside it.
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <archive.h>
#include <archive_entry.h>

#include "target_support.h"
#include "update/unpack.h"

namespace {

namespace fs = std::filesystem;
using namespace zpk;

constexpr std::string_view kOutsideName = "outside";
constexpr std::string_view kOutsideBytes = "written before the archive was unpacked\n";
// Small enough to keep every input quick; the unpacker's own limits are what is fuzzed.
constexpr update::UnpackLimits kLimits{.max_entries = 1000, .max_bytes = 16 * 1024 * 1024};

fs::path sandbox;

// The bytes compressed as one gzip member, with libarchive (which the unpacker reads with).
Bytes gzip(BytesView bytes) {
  const std::unique_ptr<archive, decltype(&archive_write_free)> out(archive_write_new(),
                                                                  archive_write_free);
  Bytes gz(bytes.size() + bytes.size() / 100 + 1024, '\0');
  std::size_t used = 0;
  const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                          archive_entry_free);
  archive_entry_set_pathname(entry.get(), "tar");
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(bytes.size()));
  if (archive_write_add_filter_gzip(out.get()) != ARCHIVE_OK ||
      archive_write_set_format_raw(out.get()) != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(out.get(), 1) != ARCHIVE_OK ||
      archive_write_open_memory(out.get(), gz.data(), gz.size(), &used) != ARCHIVE_OK ||
      archive_write_header(out.get(), entry.get()) != ARCHIVE_OK ||
      archive_write_data(out.get(), bytes.data(), bytes.size()) !=
          static_cast<la_ssize_t>(bytes.size()) ||
      archive_write_close(out.get()) != ARCHIVE_OK) {
    std::abort();
  }
  gz.resize(used);
  return gz;
}

bool inside(const fs::path& root, const fs::path& path) {
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

// Whether the sandbox holds exactly the folder and the untouched file.
bool nothing_written_outside(const fs::path& folder) {
  std::error_code ec;
  std::size_t names = 0;
  for (const auto& entry : fs::directory_iterator(sandbox, ec)) {
    const fs::path name = entry.path().filename();
    if (name != folder.filename() && name != kOutsideName) return false;
    ++names;
  }
  if (ec || names != 2) return false;
  const fs::path file = sandbox / kOutsideName;
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  return bytes == kOutsideBytes;
}

// Whether every link in the folder resolves to a place inside it.
bool links_inside(const fs::path& folder) {
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return false;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code err;
    if (!it->is_symlink(err)) continue;
    const fs::path resolved = fs::weakly_canonical(it->path(), err);
    if (err || !inside(root, resolved)) return false;
  }
  return !ec;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sandbox = fuzz::own_folder();
  std::ofstream(sandbox / kOutsideName, std::ios::binary) << kOutsideBytes;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const BytesView rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Bytes archive = data[0] & 1 ? gzip(rest) : Bytes(rest);

  const fs::path folder = sandbox / "folder";
  fs::create_directory(folder);
  const auto unpacked = update::unpack_archive(archive, folder, kLimits);
  if (!nothing_written_outside(folder)) std::abort();
  if (unpacked && !links_inside(folder)) std::abort();
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) std::abort();  // the unpacker keeps what it makes removable
  return 0;
}
