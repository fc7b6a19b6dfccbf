// Paths as text. On this system a path is a sequence of bytes; wherever a path is shown or
// stored as text (replies, metadata, messages) it is decoded as UTF-8 with every ill-formed
// sequence replaced by U+FFFD.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zpk::paths {

// Whether the bytes are well-formed UTF-8 (no surrogates, no overlong forms, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes with each maximal ill-formed subsequence replaced by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The path's bytes as text, as lossy_utf8 gives them.
std::string path_text(const std::filesystem::path& path);

}  // namespace zpk::paths
