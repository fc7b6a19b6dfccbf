// What the fuzzing targets that take several texts, or work in files, share: an input cut into
// parts at a separator, and a folder of their own that is removed when the target ends.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace zpk::fuzz {

inline constexpr std::string_view kSeparator = "\n--8<--\n";

// The next part of `rest`, up to `separator` or the end; `rest` keeps what follows it.
inline std::string_view take_part(std::string_view& rest,
                                  std::string_view separator = kSeparator) {
  const std::size_t at = rest.find(separator);
  const std::string_view part = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + separator.size());
  return part;
}

// A new, empty folder under `base` (no link in its path), removed with all it holds when the
// process exits normally. Call once, from LLVMFuzzerInitialize.
inline std::filesystem::path own_folder(
    const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
  static std::filesystem::path folder;
  std::string pattern = (base / "zpk-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  folder = std::filesystem::canonical(pattern);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return folder;
}

}  // namespace zpk::fuzz
