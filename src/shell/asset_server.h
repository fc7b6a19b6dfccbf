// Serving the embedded front end from the application's own origin: the scheme and origin, the
// content security policy every page response carries, and the lookup that turns a request path
// into a response. Only the embedded files exist there; every other path is not found.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/embedded_files.h"

namespace zpk::shell {

// The application's origin is kAppScheme "://" kAppHost; its start page is kStartUrl.
inline constexpr std::string_view kAppScheme = "cobbleton";
inline constexpr std::string_view kAppOrigin = "cobbleton://localhost";
inline constexpr std::string_view kStartUrl = "cobbleton://localhost/index.html";

// The bridge's scheme and local origin as the policy names them for connect-src. The bridge
// itself talks through a script message handler, which needs no network source.
inline constexpr std::string_view kIpcScheme = "zpk-ipc:";
inline constexpr std::string_view kIpcOrigin = "zpk-ipc://localhost";

// The page's content security policy, sent as the Content-Security-Policy header.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; connect-src zpk-ipc: zpk-ipc://localhost; "
    "object-src 'none'; frame-src 'none'";

struct Asset {
  std::string mime_type;
  std::string body;
};

// The media type served for a path, by its extension; application/octet-stream when unknown.
std::string_view mime_type_for(std::string_view path);

// Whether a URI lies in the application's origin: kAppOrigin followed by "/" and anything.
bool in_app_origin(std::string_view uri);

// The file at `path` (exactly as requested, no query), decompressed; nullopt when no embedded
// file has that path or its stream does not decompress to its recorded size.
std::optional<Asset> serve(std::span<const EmbeddedFile> files, std::string_view path);

}  // namespace zpk::shell
