// The account's HTTP client: a thin wrapper over libcurl.
//
// One `Client` serves every request of the account. Each request runs on its own curl handle,
// blocks the calling thread until the reply body has been read or the total timeout expires,
// and verifies the server certificate and host name on every TLS connection. The proxy settings
// of the environment (https_proxy, no_proxy and their upper-case forms) are libcurl's defaults
// and stay in force.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zpk::auth::http {

// Total time of one request, from its start until the reply body has been read in full.
inline constexpr std::chrono::milliseconds kRequestTimeout{20'000};

// Replies larger than this are treated as unreadable.
inline constexpr std::size_t kMaxBodyBytes = 8 * 1024 * 1024;

struct ClientOptions {
  std::chrono::milliseconds timeout = kRequestTimeout;
#ifdef ZPK_TEST_BUILD
  // Test builds only: a PEM file of the CA that signed the fake backend's certificate. It takes
  // the place of the system's roots; verification stays on.
  std::string ca_file;
#endif
};

struct Client {
  ClientOptions options;
};

// Builds the client; the error is libcurl's text when the library cannot be initialised.
std::expected<Client, std::string> make_client(ClientOptions options = {});

enum class Method { Get, Post, Patch, Delete };
std::string_view method_name(Method method);

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  Method method = Method::Get;
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;  // sent as given; the caller sets its content type
};

struct Response {
  std::uint16_t status = 0;
  // The whole reply body; nullopt when it could not be read in full (the connection broke, the
  // timeout expired or the body was too large after the status had arrived).
  std::optional<std::string> body;
};

// No response arrived: the connection, TLS or the request failed before a status was read.
struct TransportError {
  std::string detail;
};

std::expected<Response, TransportError> perform(const Client& client, const Request& request);

}  // namespace zpk::auth::http
