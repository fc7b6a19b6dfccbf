// Test helpers for releases: minisign key pairs and signatures made by Debian's minisign tool,
// and gzip-compressed tar archives of any entries (also those an unpacker must refuse), built
// with libarchive, or of one sparse file.
//
//   const SigningKey key = make_signing_key(tmp.path);
//   const Bytes archive = make_archive({{"cobbleton", "#!/bin/sh\n"}});
//   const std::string sig = sign(key, archive);            // the signature file's text
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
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

// A libarchive writer of the format that `set_format` chooses, gzip-compressed into `out`,
// without padding after the last byte. The caller closes and frees it.
inline archive* gzip_writer(Bytes& out, int (*set_format)(archive*)) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  set_format(a);
  archive_write_set_bytes_in_last_block(a, 1);
  const auto write = [](archive*, void* user, const void* buffer, size_t size) -> la_ssize_t {
    static_cast<Bytes*>(user)->append(static_cast<const char*>(buffer), size);
    return static_cast<la_ssize_t>(size);
  };
  if (archive_write_open(a, &out, nullptr, write, nullptr) != ARCHIVE_OK) {
    archive_write_free(a);
    throw std::runtime_error("archive_write_open failed");
  }
  return a;
}

// A gzip-compressed tar (pax) archive of the entries, in this order, names as given.
inline Bytes make_archive(const std::vector<ArchiveEntry>& entries) {
  Bytes out;
  archive* a = gzip_writer(out, archive_write_set_format_pax_restricted);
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

// A gzip-compressed GNU tar holding one sparse file `name` of `size` bytes: `data` at its start,
// then a hole to its end. The archive stores only `data`, so it stays small whatever the size.
// Built byte by byte: libarchive writes sparse files only from their whole contents.
inline Bytes make_sparse_archive(const std::string& name, const std::string& data,
                                 std::uint64_t size) {
  Bytes tar(512, '\0');
  const auto field = [&tar](std::size_t at, const std::string& text) {
    tar.replace(at, text.size(), text);
  };
  // `width` - 1 octal digits; the field's last byte stays NUL.
  const auto octal = [&field](std::size_t at, std::size_t width, std::uint64_t value) {
    std::string digits(width - 1, '0');
    for (std::size_t i = digits.size(); i-- > 0 && value != 0; value /= 8) {
      digits[i] = static_cast<char>('0' + value % 8);
    }
    field(at, digits);
  };
  field(0, name.substr(0, 100));
  octal(100, 8, 0755);          // mode
  octal(108, 8, 0);             // owner
  octal(116, 8, 0);             // group
  octal(124, 12, data.size());  // the bytes stored
  octal(136, 12, 0);            // modification time
  tar[156] = 'S';               // GNU sparse file
  field(257, "ustar  ");        // GNU's magic and version
  octal(386, 12, 0);            // the first data region: its offset
  octal(398, 12, data.size());  // and its length; the other three stay empty
  octal(483, 12, size);         // the file's size
  tar.replace(148, 8, 8, ' ');  // the checksum counts its own field as blanks
  unsigned sum = 0;
  for (const char c : tar) sum += static_cast<unsigned char>(c);
  octal(148, 7, sum);
  tar[154] = '\0';
  tar += data;
  tar.append((512 - data.size() % 512) % 512, '\0');
  tar.append(1024, '\0');  // the end of the archive

  Bytes out;
  archive* a = gzip_writer(out, archive_write_set_format_raw);
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, "tar");
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_size(entry, static_cast<la_int64_t>(tar.size()));
  if (archive_write_header(a, entry) != ARCHIVE_OK) {
    throw std::runtime_error(std::string("archive_write_header: ") + archive_error_string(a));
  }
  archive_write_data(a, tar.data(), tar.size());
  archive_entry_free(entry);
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

}  // namespace zpk::testing
