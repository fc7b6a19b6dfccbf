// Test helpers for releases: minisign key pairs and signatures made by Debian's minisign tool,
// and gzip-compressed tar archives of any entries (also those an unpacker must refuse), built
// with libarchive.
//
//   const SigningKey key = make_signing_key(tmp.path);
//   const Bytes archive = make_archive({{"cobbleton", "#!/bin/sh\n"}});
//   const std::string sig = sign(key, archive);            // the signature file's text
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "core/base64.h"
#include "core/bytes.h"
#include "support/child_process.h"
#include "support/file_contents.h"

namespace zpk::testing {

struct SigningKey {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  // The form the build setting takes: the public-key file in base64.
  std::string public_base64() const { return base64_encode(slurp(public_file)); }
};

// A new key pair without a password, in `folder` under `name`.
inline SigningKey make_signing_key(const std::filesystem::path& folder,
                                   const std::string& name = "release") {
  SigningKey key{folder / (name + ".pub"), folder / (name + ".key")};
  if (run_program({"minisign", "-G", "-W", "-f", "-p", key.public_file.string(), "-s",
                   key.secret_file.string()},
                  folder / (name + ".out")) != 0) {
    throw std::runtime_error("minisign -G failed");
  }
  return key;
}

enum class SignatureKind { Prehashed, Legacy };

// The text of the signature file that minisign writes for `data`.
inline std::string sign(const SigningKey& key, BytesView data,
                        SignatureKind kind = SignatureKind::Prehashed,
                        const std::string& trusted_comment = "timestamp:0\tfile:release") {
  const auto folder = key.secret_file.parent_path();
  const auto file = folder / "signed-data";
  const auto sig = folder / "signed-data.minisig";
  put(file, Bytes(data));
  std::vector<std::string> args = {"minisign", "-S", "-s", key.secret_file.string(), "-m",
                                   file.string(), "-x", sig.string(), "-t", trusted_comment};
  if (kind == SignatureKind::Legacy) args.push_back("-l");
  if (run_program(args, folder / "sign.out") != 0) throw std::runtime_error("minisign -S failed");
  return slurp(sig);
}

struct ArchiveEntry {
  enum class Kind { File, Folder, Symlink, Hardlink, CharDevice, Fifo };
  std::string name;
  std::string data;  // a file's contents, or a link's target
  Kind kind = Kind::File;
  int mode = 0644;
};

// A gzip-compressed tar (pax) archive of the entries, in this order, names as given.
inline Bytes make_archive(const std::vector<ArchiveEntry>& entries) {
  Bytes out;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_set_bytes_in_last_block(a, 1);
  const auto write = [](archive*, void* user, const void* buffer, size_t size) -> la_ssize_t {
    static_cast<Bytes*>(user)->append(static_cast<const char*>(buffer), size);
    return static_cast<la_ssize_t>(size);
  };
  if (archive_write_open(a, &out, nullptr, write, nullptr) != ARCHIVE_OK) {
    throw std::runtime_error("archive_write_open failed");
  }
  for (const ArchiveEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.mode);
    using enum ArchiveEntry::Kind;
    switch (e.kind) {
      case File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case Folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      case Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.data.c_str());
        break;
      case CharDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
      case Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
    }
    if (archive_write_header(a, entry) != ARCHIVE_OK) {
      throw std::runtime_error(std::string("archive_write_header: ") + archive_error_string(a));
    }
    if (e.kind == File && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

}  // namespace zpk::testing
