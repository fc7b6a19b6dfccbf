// The front end's build output, compressed with brotli into the program when it is built. The
// table is generated (see module.cmake): one entry per file, under its path from the origin's
// root ("/index.html", "/assets/...").
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace zpk::shell {

struct EmbeddedFile {
  std::string_view path;        // begins with "/"
  std::string_view compressed;  // the brotli stream
  std::size_t size = 0;         // the size of the file itself
};

// Every embedded file, ordered by path.
std::span<const EmbeddedFile> embedded_files();

}  // namespace zpk::shell
