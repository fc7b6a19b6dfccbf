// Requests to the hosted backend: its auth interface under "/auth/v1/" and its REST interface
// under "/rest/v1/", and the mapping of the auth interface's error replies to AppError.
//
// The asynchronous functions run their HTTP exchange on the account's blocking pool and resume
// on the caller's executor; call them with no lock held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "auth/auth.h"
#include "auth/http.h"
#include "core/app_error.h"
#include "core/json.h"

namespace zpk::auth {

// "AUTH_NOT_CONFIGURED": every request of a build without backend configuration fails so.
AppError not_configured();

// "503 Service Unavailable": the code, a blank and its standard reason phrase; the code alone
// when it has no standard phrase.
std::string status_text(std::uint16_t status);

// Maps an error reply of the auth interface. `body` is the parsed reply, or null.
AppError auth_error(std::uint16_t status, const Json& body);

// POSTs `body` as JSON to <base>/auth/v1/<path> with the publishable key, and with
// "Authorization: Bearer <bearer>" only when a bearer token is given. Answers the parsed reply of
// a 2xx status (null when the body is unreadable or not JSON).
asio::awaitable<Result<Json>> auth_post(Auth& auth, std::string path, Json body,
                                        std::optional<std::string> bearer);

// Whether an HTTP status is a success (2xx).
bool success(std::uint16_t status);

// "NETWORK" "Server returned " and the status with its reason phrase ("409 Conflict").
AppError status_error(std::uint16_t status);

// Requires a session (refreshing it when stale), then sends an authenticated request to
// <base>/rest/v1/<path>; a body is sent as JSON with "Prefer: return=minimal". Answers whatever
// response arrived, of any status; fails with the session's errors or "NETWORK" "Could not
// reach the server".
asio::awaitable<Result<http::Response>> rest_send(Auth& auth, http::Method method,
                                                  std::string path, std::optional<Json> body);

// rest_send, and a status outside 200 to 299 fails with status_error. Answers the response of a
// 2xx status.
asio::awaitable<Result<http::Response>> rest_request(Auth& auth, http::Method method,
                                                     std::string path, std::optional<Json> body);

// A GET through rest_request whose reply body is parsed as JSON.
asio::awaitable<Result<Json>> rest_json(Auth& auth, std::string path);

}  // namespace zpk::auth
