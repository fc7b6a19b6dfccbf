// Test helper: starts tests/backend/fake_backend.py in a temporary folder, talks to its control
// interface and stops it again. See tests/backend/README.md for the routes and reply scripts.
//
//   zpk::testing::FakeBackend backend;                  // listening once constructed
//   backend.script("logout", {{"drop", true}});
//   ... point an Auth at backend.base_address() with backend.client_options() ...
//   auto seen = backend.requests();
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "auth/http.h"
#include "auth/text.h"
#include "core/json.h"
#include "support/child_process.h"
#include "support/file_contents.h"
#include "support/temp_folder.h"

namespace zpk::testing {

// One request as the fake backend saw it.
struct SeenRequest {
  std::string method;
  std::string path;  // with the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of a header (names compared without letter case), or nullopt.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (auth::ascii_iequal(k, name)) return v;
    }
    return std::nullopt;
  }
  // The header names in the order they arrived, without the transport's own ones
  // (Host, Accept, Content-Length).
  std::vector<std::string> header_names() const {
    std::vector<std::string> names;
    for (const auto& [k, v] : headers) {
      if (!auth::ascii_iequal(k, "Host") && !auth::ascii_iequal(k, "Accept") &&
          !auth::ascii_iequal(k, "Content-Length")) {
        names.push_back(k);
      }
    }
    return names;
  }
  Json json() const { return parse_json(body).value_or(Json()); }
};

class FakeBackend {
 public:
  static constexpr std::string_view kKey = "sb_publishable_test-key";

  FakeBackend() {
    const std::string script = std::string(ZPK_SOURCE_DIR) + "/tests/backend/fake_backend.py";
    const std::string key(kKey);
    const Json info = start_python_peer(pid_, {script, "--dir", dir_.path.string(), "--apikey", key},
                                        dir_ / "backend.json", "fake backend");
    base_address_ = info.value("base_address", "");
    ca_file_ = info.value("ca_file", "");
    control_ = auth::http::make_client(client_options()).value();
  }

  ~FakeBackend() { stop(); }
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  const std::string& base_address() const { return base_address_; }
  const std::string& ca_file() const { return ca_file_; }

  // Client options that trust the fake's CA.
  auth::http::ClientOptions client_options(
      std::chrono::milliseconds timeout = auth::http::kRequestTimeout) const {
    auth::http::ClientOptions options;
    options.timeout = timeout;
    options.ca_file = ca_file_;
    return options;
  }

  // Queues one reply for a route ("signup", "token?grant_type=password", "ios_compatibility"...).
  void script(std::string_view route, Json reply) {
    control("script", Json{{"route", route}, {"reply", std::move(reply)}});
  }
  void release(std::string_view gate) { control("release", Json{{"gate", gate}}); }
  void add_user(std::string_view email, std::string_view password, bool confirmed = true) {
    control("users", Json{{"email", email}, {"password", password}, {"confirmed", confirmed}});
  }
  // Makes a refresh token valid, as if issued earlier.
  void add_refresh_token(std::string_view token, std::string_view email) {
    control("tokens", Json{{"refresh_token", token}, {"email", email}});
  }
  void add_access_token(std::string_view token, std::string_view email) {
    control("tokens", Json{{"access_token", token}, {"email", email}});
  }
  void set_compat(Json rows) { control("compat", Json{{"rows", std::move(rows)}}); }
  void reset() { control("reset", Json::object()); }

  std::vector<SeenRequest> requests() {
    const Json reply = control_get("requests");
    std::vector<SeenRequest> out;
    for (const Json& r : reply.at("requests")) {
      SeenRequest seen{r.at("method").get<std::string>(),
                       r.at("path").get<std::string>(),
                       {},
                       r.at("body").get<std::string>()};
      for (const Json& h : r.at("headers")) {
        seen.headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
      }
      out.push_back(std::move(seen));
    }
    return out;
  }
  // The requests whose path (without the query) ends with `suffix`.
  std::vector<SeenRequest> requests_to(std::string_view suffix) {
    std::vector<SeenRequest> out;
    for (auto& r : requests()) {
      const std::string_view path = std::string_view(r.path).substr(0, r.path.find('?'));
      if (path.ends_with(suffix)) out.push_back(std::move(r));
    }
    return out;
  }
  // Waits (up to a generous limit) until at least `count` requests ended in `suffix`.
  bool wait_for(std::string_view suffix, std::size_t count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (requests_to(suffix).size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  Json support_rows() { return control_get("support_requests").at("rows"); }

 private:
  void control(std::string_view name, const Json& body) {
    auth::http::Request request;
    request.method = auth::http::Method::Post;
    request.url = base_address_ + "/_control/" + std::string(name);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = dump_compact(body);
    const auto response = auth::http::perform(*control_, request);
    if (!response || response->status != 200) {
      throw std::runtime_error("fake backend control call failed: " + std::string(name));
    }
  }
  Json control_get(std::string_view name) {
    auth::http::Request request;
    request.url = base_address_ + "/_control/" + std::string(name);
    const auto response = auth::http::perform(*control_, request);
    if (!response || response->status != 200 || !response->body) {
      throw std::runtime_error("fake backend control call failed: " + std::string(name));
    }
    return parse_json(*response->body).value_or(Json());
  }

  void stop() { stop_child(pid_); }

  TempFolder dir_;  // the fake's certificates and its address file
  pid_t pid_ = -1;
  std::string base_address_;
  std::string ca_file_;
  std::optional<auth::http::Client> control_;
};

}  // namespace zpk::testing
