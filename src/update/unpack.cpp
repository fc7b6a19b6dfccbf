#include "update/unpack.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <system_error>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

namespace zpk::update {
namespace {

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReadDeleter>;
using Writer = std::unique_ptr<archive, WriteDeleter>;

constexpr int kDiskFlags = ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT;

std::string error_of(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown archive error";
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The entry's name with libarchive's own choice of encoding; nullptr when it has none.
const char* name_of(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  return name != nullptr ? name : archive_entry_pathname_utf8(entry);
}

// Refuses an entry that may not be unpacked; otherwise its path inside the folder.
std::expected<std::string, std::string> checked_entry(archive_entry* entry) {
  const char* name = name_of(entry);
  if (name == nullptr) return std::unexpected("an entry without a name");
  const auto path = entry_path(name);
  if (!path) return std::unexpected("an entry outside the folder: " + std::string(name));

  if (const char* hard = archive_entry_hardlink(entry); hard != nullptr) {
    // A second name for an earlier file; tar gives it no type of its own.
    const auto target = entry_path(hard);
    const auto type = archive_entry_filetype(entry);
    if (!target || target->empty() || (type != 0 && type != AE_IFREG)) {
      return std::unexpected("a hard link to outside the folder: " + std::string(name));
    }
    return *path;
  }
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
      break;
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr || !link_stays_inside(*path, target)) {
        return std::unexpected("a link pointing outside the folder: " + std::string(name));
      }
      break;
    }
    default:
      return std::unexpected("an entry that is not a file, folder or link: " + std::string(name));
  }
  return *path;
}

constexpr const char* kTooManyBytes = "the archive unpacks to too many bytes";

// Copies the current entry's data to the disk. Its blocks may not reach past `declared`, the
// size that the entry was charged for.
std::expected<void, std::string> copy_data(archive* in, archive* out, std::uint64_t declared) {
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r != ARCHIVE_OK) return std::unexpected(error_of(in));
    if (offset < 0 || static_cast<std::uint64_t>(offset) > declared ||
        size > declared - static_cast<std::uint64_t>(offset)) {
      return std::unexpected(kTooManyBytes);
    }
    if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK) {
      return std::unexpected(error_of(out));
    }
  }
}

// Links that each stay inside on their own can still lead out together (a link to "." and a
// link through it to ".."), so once everything is in place every link is resolved on the disk.
std::expected<void, std::string> links_stay_inside(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return std::unexpected("the folder cannot be resolved: " + ec.message());
  const auto inside = [&root](const fs::path& link) {
    std::error_code err;
    const fs::path target = fs::read_symlink(link, err);
    if (err) return false;
    const fs::path resolved = fs::weakly_canonical(link.parent_path() / target, err);
    if (err) return false;  // a loop of links, among others
    return std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end()).first ==
           root.end();
  };
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type;
    if (it->is_symlink(type) && !inside(it->path())) {
      return std::unexpected("a link pointing outside the folder: " +
                             it->path().lexically_relative(root).string());
    }
  }
  if (ec) return std::unexpected("the folder cannot be listed: " + ec.message());
  return {};
}

}  // namespace

std::optional<std::string> entry_path(std::string_view name) {
  if (name.starts_with('/')) return std::nullopt;
  std::string out;
  for (const std::string_view part : components(name)) {
    if (part == ".") continue;
    if (part == "..") return std::nullopt;
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

bool link_stays_inside(std::string_view link, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  // Resolved from the link's own folder, the target may never climb above the root.
  std::size_t depth = components(link).size();
  if (depth == 0) return false;  // the root itself cannot be a link
  --depth;
  for (const std::string_view part : components(target)) {
    if (part == ".") continue;
    if (part == "..") {
      if (depth == 0) return false;
      --depth;
    } else {
      ++depth;
    }
  }
  return true;
}

std::expected<void, std::string> unpack_archive(BytesView bytes,
                                                const std::filesystem::path& folder,
                                                const UnpackLimits& limits) {
  Reader in(archive_read_new());
  Writer out(archive_write_disk_new());
  if (!in || !out) return std::unexpected("out of memory");
  // Only what libarchive decodes itself: no filter that would run an outside program.
  if (archive_read_support_filter_gzip(in.get()) != ARCHIVE_OK ||
      archive_read_support_format_tar(in.get()) != ARCHIVE_OK ||
      archive_write_disk_set_options(out.get(), kDiskFlags) != ARCHIVE_OK ||
      archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return std::unexpected("not a gzip-compressed tar archive: " + error_of(in.get()));
  }

  std::size_t entries = 0;
  std::uint64_t budget = limits.max_bytes;
  const std::string root = folder.string();
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return std::unexpected(error_of(in.get()));
    if (++entries > limits.max_entries) return std::unexpected("the archive has too many entries");

    const auto path = checked_entry(entry);
    if (!path) return std::unexpected(path.error());
    if (path->empty()) continue;  // the root folder: it exists already
    archive_entry_set_pathname(entry, (root + "/" + *path).c_str());
    if (const char* hard = archive_entry_hardlink(entry); hard != nullptr) {
      archive_entry_set_hardlink(entry, (root + "/" + *entry_path(hard)).c_str());
    }
    // Files belong to whoever unpacks them, with the modes the archive gives less set-id bits,
    // and stay readable and writable to them, so that the folder can always be removed again.
    const bool is_dir = archive_entry_filetype(entry) == AE_IFDIR;
    archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0777) | (is_dir ? 0700 : 0600));

    // An entry counts with the size it declares, not with the data the archive holds for it: a
    // sparse file's holes read back as zeros, so a few stored bytes can make a file of any size,
    // and the disk writer sizes every file it opens, hard links with data too, to this size.
    const la_int64_t size = archive_entry_size(entry);
    const std::uint64_t declared = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    if (declared > budget) return std::unexpected(kTooManyBytes);
    budget -= declared;

    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
      return std::unexpected(error_of(out.get()));
    }
    if (declared > 0 && archive_entry_filetype(entry) == AE_IFREG) {
      if (auto copied = copy_data(in.get(), out.get(), declared); !copied) return copied;
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
      return std::unexpected(error_of(out.get()));
    }
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK) return std::unexpected(error_of(out.get()));
  return links_stay_inside(folder);
}

}  // namespace zpk::update
