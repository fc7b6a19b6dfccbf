// The release manifest the update endpoint serves, and the choice of release from it.
//
//   {"version": "0.2.0", "notes": "...", "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64>"}}}
//
// "notes" and "pub_date" are optional (null counts as absent); "signature" is the base64 of a
// minisign signature file of the archive at "url".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "update/semver.h"

namespace zpk::update {

// The manifest's name for this build's platform.
inline constexpr std::string_view kTarget = "linux-x86_64";

struct Release {
  std::string version;               // as the manifest writes it
  std::optional<std::string> notes;  // nullopt when the manifest has none
  std::string url;                   // the archive
  std::string signature;             // the signature file's text, decoded from base64
};

// The release the manifest offers over `running`: nullopt when its version is not greater in
// semantic-version order. An error when the body is not such a manifest (not JSON, a member
// missing or of another type, a version that is not a semantic version) or when a greater
// version has no entry for `target`, or an entry without a text "url" or a base64 "signature".
std::expected<std::optional<Release>, std::string> offered_release(
    std::string_view body, const Version& running, std::string_view target = kTarget);

}  // namespace zpk::update
