// Semantic versions (major.minor.patch, an optional pre-release after "-" and optional build
// metadata after "+") and their precedence: numbers compare numerically, a pre-release ranks
// below its release, and build metadata takes no part in the order.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zpk::update {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // the dot-separated identifiers, empty for a release
  std::string build;                     // kept as written; never compared
};

// nullopt unless `text` is a whole semantic version: three numbers without leading zeros, each
// identifier non-empty and made of ASCII letters, digits and "-", numeric pre-release
// identifiers without leading zeros. No blank or "v" in front.
std::optional<Version> parse_version(std::string_view text);

// Precedence order; versions that differ only in build metadata are equivalent.
std::weak_ordering compare_versions(const Version& a, const Version& b);

}  // namespace zpk::update
