/*
 * Turns a request path into a decompressed file with its media type, and decides which URIs count
 * as the application's own. The shell first asks in_app_origin about the full URI and then passes
 * only the path to serve, which labels the result through mime_type_for.
 */
#include "shell/asset_server.h"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

namespace zpk::shell {

// Checked at compile time: the policy spells these names out as literals, so changing only one
// side stops the build.
static_assert(kContentSecurityPolicy.find(kIpcScheme) != std::string_view::npos);
static_assert(kContentSecurityPolicy.find(kIpcOrigin) != std::string_view::npos);

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // A dot counts only after the last slash: "/a.b/file" has no extension, while "/app.min.js"
  // gives ".js". The match is case-sensitive.
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string_view ext = path.substr(dot);
    for (const auto& [known, type] : kTypes) {
      if (known == ext) return type;
    }
  }
  return "application/octet-stream";
}

// The slash is required so that a longer host name beginning with "localhost" does not pass. The
// strict size test keeps the index in range; the bare origin is therefore not accepted.
bool in_app_origin(std::string_view uri) {
  return uri.size() > kAppOrigin.size() && uri.starts_with(kAppOrigin) &&
         uri[kAppOrigin.size()] == '/';
}

std::optional<Asset> serve(std::span<const EmbeddedFile> files, std::string_view path) {
  const auto it = std::find_if(files.begin(), files.end(),
                               [&](const EmbeddedFile& f) { return f.path == path; });
  if (it == files.end()) return std::nullopt;
  Asset asset{.mime_type = std::string(mime_type_for(path)), .body = std::string(it->size, '\0')};
  // Goes in as the room available and comes out as the number of bytes written.
  std::size_t decoded = asset.body.size();
  const auto result = BrotliDecoderDecompress(
      it->compressed.size(), reinterpret_cast<const std::uint8_t*>(it->compressed.data()), &decoded,
      reinterpret_cast<std::uint8_t*>(asset.body.data()));
  // A stream that is too long fails for lack of room; one that is too short succeeds with a
  // smaller count, which only the second test catches.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != it->size) return std::nullopt;
  return asset;
}

}  // namespace zpk::shell
