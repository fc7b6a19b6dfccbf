// The application's updater: the service registered at start-up, which takes its endpoint and
// public key from the application context when it is used.
//
// A check fetches the release manifest from the endpoint and answers the release it offers over
// the running version, if any. An installation downloads that release's archive, verifies its
// minisign signature with the public key before anything is unpacked, and puts the new program
// in place of the running one; the caller then restarts the program. Every step blocks the
// calling thread; every failure is an error text, for whoever wants to tell them apart.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "update/fetch.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update/semver.h"
#include "update/unpack.h"

namespace zpk::update {

// What the application context gives the updater (build settings).
struct UpdaterSettings {
  std::string endpoint;    // https://<host>/updates/mac/latest.json
  std::string public_key;  // the base64 of a minisign public-key file
};

inline constexpr std::string_view kEndpointPath = "/updates/mac/latest.json";

struct UpdateLimits {
  FetchLimits manifest{std::chrono::seconds(30), std::chrono::seconds(15), 1024 * 1024};
  FetchLimits archive{std::chrono::minutes(15), std::chrono::seconds(30),
                      std::size_t{256} * 1024 * 1024};
  UnpackLimits unpack;
};

// The registered service. Production fills `settings` from the application context and keeps
// the rest; tests point the program and its restart elsewhere and shorten the limits.
struct UpdaterService {
  UpdaterSettings settings;
  Transport transport;
  UpdateLimits limits;
  // The program file an installation replaces.
  std::function<std::expected<std::filesystem::path, std::string>()> program;
  // Starts the installed program in this process's place; returns only on failure, with why.
  std::function<std::string(const std::filesystem::path&)> restart;

  UpdaterService();
};

// An updater set up for one check or installation.
struct Updater {
  const UpdaterService* service = nullptr;  // its settings' endpoint is the one checked
  minisign::PublicKey key;
  Version running;
};

// Fails when the endpoint is not an https address ending in kEndpointPath, when the public key
// is not the base64 of a public-key file, or when `running_version` is not a semantic version.
std::expected<Updater, std::string> set_up(const UpdaterService& service,
                                           std::string_view running_version);

// The release the endpoint's manifest offers over the running version, or nullopt.
std::expected<std::optional<Release>, std::string> check(const Updater& updater);

// Downloads the release's archive, verifies its signature and replaces `program` with the
// program it holds. On an error nothing was replaced.
std::expected<void, std::string> download_and_install(const Updater& updater,
                                                      const Release& release,
                                                      const std::filesystem::path& program);

}  // namespace zpk::update
