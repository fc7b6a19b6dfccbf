/*
 * Carries an update from configuration to the replaced program. set_up validates the settings and
 * yields an Updater, check uses it to find a newer release, and download_and_install fetches,
 * verifies and installs that release. The Updater holds a pointer to the service, from which the
 * later steps take the transport and limits, so the service must outlive it.
 */
#include "update/updater.h"

#include "core/base64.h"
#include "update/install.h"

namespace zpk::update {

UpdaterService::UpdaterService() : program(running_program), restart(restart_program) {}

std::expected<Updater, std::string> set_up(const UpdaterService& service,
                                           std::string_view running_version) {
  const std::string& endpoint = service.settings.endpoint;
  // The size test asks for at least one character between the scheme and the path, which the two
  // other tests would not notice missing.
  if (!endpoint.starts_with("https://") || !endpoint.ends_with(kEndpointPath) ||
      endpoint.size() <= std::string_view("https://").size() + kEndpointPath.size()) {
    return std::unexpected("no update endpoint is configured");
  }
  // The setting is the base64 of a whole public-key file, whose second line is base64 again, so
  // the key is decoded twice.
  Bytes key_file;
  if (service.settings.public_key.empty() ||
      !base64_decode(service.settings.public_key, key_file)) {
    return std::unexpected("no update public key is configured");
  }
  auto key = minisign::parse_public_key(key_file);
  if (!key) return std::unexpected("the update public key: " + key.error());
  const auto running = parse_version(running_version);
  if (!running) return std::unexpected("the running version is not a semantic version");
  return Updater{&service, *key, *running};
}

std::expected<std::optional<Release>, std::string> check(const Updater& updater) {
  const UpdaterService& service = *updater.service;
  auto body = fetch(service.transport, service.settings.endpoint, service.limits.manifest);
  if (!body) return std::unexpected("the manifest: " + body.error());
  return offered_release(*body, updater.running);
}

std::expected<void, std::string> download_and_install(const Updater& updater,
                                                      const Release& release,
                                                      const std::filesystem::path& program) {
  const UpdaterService& service = *updater.service;
  // Parsed before the download, so that a malformed signature costs no transfer.
  const auto signature = minisign::parse_signature(release.signature);
  if (!signature) return std::unexpected("the signature: " + signature.error());
  const auto archive = fetch(service.transport, release.url, service.limits.archive);
  if (!archive) return std::unexpected("the archive: " + archive.error());
  // Has to come before replace_program, which takes neither key nor signature and unpacks the
  // bytes it is given. The signature covers the compressed archive as fetched.
  if (auto verified = minisign::verify(updater.key, *signature, *archive); !verified) {
    return std::unexpected("the archive: " + verified.error());
  }
  return replace_program(*archive, program, service.limits.unpack);
}

}  // namespace zpk::update
