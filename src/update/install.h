// Putting a new program in place of the running one, and starting it.
//
// A release archive holds the new program as the file kProgramEntry at its top level (other
// entries are unpacked with it and then dropped). It is unpacked into a new folder beside the
// program, so that the final step is one rename on the same file system: until that rename the
// program on disk is untouched, and after it the new one is complete.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/bytes.h"
#include "update/unpack.h"

namespace zpk::update {

inline constexpr std::string_view kProgramEntry = "cobbleton";
// The unpacking folder beside the program: this prefix and six random characters.
inline constexpr std::string_view kUnpackPrefix = ".cobbleton-update-";

// The running program's file, as the system names it (/proc/self/exe: links resolved).
std::expected<std::filesystem::path, std::string> running_program();

// Unpacks `archive` beside `program`, makes its kProgramEntry executable (0755), forces it to
// disk and renames it over `program`. The unpacking folder is removed again on every path. On
// an error `program` is as it was. First it removes the unpacking folders beside `program`
// that installations which never ended (their process was killed) left behind; the folder of
// an installation still running, in any process, is kept.
std::expected<void, std::string> replace_program(BytesView archive,
                                                 const std::filesystem::path& program,
                                                 const UnpackLimits& limits = {});

// Starts `program` in this process's place, with this process's arguments and environment:
// descriptors other than the standard three are not passed on, and the new program starts with
// no signal blocked. Returns only when that failed, with the reason; this process then goes on
// as before.
std::string restart_program(const std::filesystem::path& program);

}  // namespace zpk::update
