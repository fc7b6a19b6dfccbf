/*
 * Turns a manifest's JSON text into the release to install, or into nullopt when it offers nothing
 * newer. The members that concern the whole manifest are checked before the versions are compared,
 * so a malformed manifest is an error even for a program that is up to date. The entry for the
 * target is read only after that, so its faults surface only for a greater version. The first
 * error ends the parse and is returned as text.
 */
#include "update/manifest.h"

#include "core/base64.h"
#include "core/json.h"

namespace zpk::update {
namespace {

// The member's name in quotes, as the manifest errors name it. (Built by appending: g++ 12 warns
// falsely about overlapping copies for a literal joined to a temporary text at -O3.)
std::string quoted(std::string_view key) {
  std::string text;
  text.reserve(key.size() + 2);
  text += '"';
  text += key;
  text += '"';
  return text;
}

// An optional text member: absent and null give nullopt; another type is an error.
std::expected<std::optional<std::string>, std::string> optional_text(const Json& object,
                                                                     std::string_view key) {
  const Json* value = json_member(object, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) return std::unexpected(quoted(key) + " is not a text");
  return value->get<std::string>();
}

// Null is an error here, unlike in optional_text, because it is not a string. An empty text
// passes.
std::expected<std::string, std::string> required_text(const Json& object, std::string_view key) {
  const Json* value = json_member(object, key);
  if (value == nullptr || !value->is_string()) {
    return std::unexpected(quoted(key) + " is missing or not a text");
  }
  return value->get<std::string>();
}

}  // namespace

std::expected<std::optional<Release>, std::string> offered_release(std::string_view body,
                                                                   const Version& running,
                                                                   std::string_view target) {
  const auto manifest = parse_json(body);
  if (!manifest || !manifest->is_object()) return std::unexpected("the manifest is not a JSON object");

  Release release;
  auto version = required_text(*manifest, "version");
  if (!version) return std::unexpected(std::move(version).error());
  release.version = std::move(*version);
  const auto offered = parse_version(release.version);
  if (!offered) return std::unexpected("\"version\" is not a semantic version");
  auto notes = optional_text(*manifest, "notes");
  if (!notes) return std::unexpected(std::move(notes).error());
  release.notes = std::move(*notes);
  // Checked for its type only: Release has no field for the date, so the value is dropped.
  if (auto date = optional_text(*manifest, "pub_date"); !date) {
    return std::unexpected(std::move(date).error());
  }
  const Json* platforms = json_member(*manifest, "platforms");
  if (platforms == nullptr || !platforms->is_object()) {
    return std::unexpected("\"platforms\" is missing or not an object");
  }

  // An equal version is not an offer: with 0.2.0 running, both 0.2.0 and 0.2.0+5 give nullopt.
  if (compare_versions(*offered, running) <= 0) return std::nullopt;

  const Json* entry = json_member(*platforms, target);
  if (entry == nullptr || !entry->is_object()) {
    return std::unexpected("the release has no entry for " + std::string(target));
  }
  auto url = required_text(*entry, "url");
  if (!url) return std::unexpected(std::move(url).error());
  release.url = std::move(*url);
  auto signature = required_text(*entry, "signature");
  if (!signature) return std::unexpected(std::move(signature).error());
  // The decoded text must also be non-empty. Its layout is not looked at here;
  // minisign::parse_signature does that before the archive is fetched.
  if (!base64_decode(*signature, release.signature) || release.signature.empty()) {
    return std::unexpected("\"signature\" is not base64");
  }
  return release;
}

}  // namespace zpk::update
