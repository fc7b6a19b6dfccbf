// libFuzzer target of the updater's manifest and version readers. The input's first line is a
// version text, taken as the running version when it reads as one (else 0.1.9), and the rest is
// the release manifest as the endpoint serves it. Beyond never crashing: version precedence is
// an order (every version is equivalent to itself, and comparing two the other way round gives
// the opposite answer), and a release the manifest offers has a semantic version greater than
// the running one and a signature; a manifest that offers nothing names a version
// that is not greater.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.h"
#include "update/manifest.h"
#include "update/semver.h"

namespace {

using namespace zpk::update;

void check_order(const Version& a, const Version& b) {
  if (compare_versions(a, a) != 0 || compare_versions(b, b) != 0) std::abort();
  const auto forth = compare_versions(a, b);
  const auto back = compare_versions(b, a);
  if ((forth < 0) != (back > 0) || (forth == 0) != (back == 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t end = input.find('\n');
  const std::string_view first = input.substr(0, end);
  const std::string_view body = end == std::string_view::npos ? "" : input.substr(end + 1);

  const auto parsed = parse_version(first);
  const Version running = parsed ? *parsed : *parse_version("0.1.9");

  const auto offered = offered_release(body, running);
  if (!offered) return 0;
  if (*offered) {
    const Release& release = **offered;
    const auto version = parse_version(release.version);
    if (!version || compare_versions(*version, running) <= 0) std::abort();
    if (release.signature.empty()) std::abort();
    check_order(*version, running);
  } else {
    // Nothing offered: the manifest's version reads and is not greater than the running one.
    const auto manifest = zpk::parse_json(body);
    if (!manifest) std::abort();
    const auto version = parse_version(zpk::json_text(*manifest, "version"));
    if (!version || compare_versions(*version, running) > 0) std::abort();
    check_order(*version, running);
  }
  return 0;
}
