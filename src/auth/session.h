// The session of the one Auth: reading token replies, installing a session, its freshness, the
// account state shown to the front end, the refresh-token exchange and the session check that
// device commands and REST requests make first.
//
// A session is fresh while its expiry lies more than 60 seconds ahead. At most one refresh
// exchange runs at a time: callers queue on the refresh permit, and a caller that waited finds
// the session renewed and sends nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "auth/auth.h"
#include "core/app_error.h"
#include "core/json.h"

namespace zpk::auth {

inline constexpr std::chrono::seconds kFreshnessMargin{60};

// A reply of the password grant, the refresh-token grant or a sign-up that signs in at once.
struct TokenResponse {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_in = 0;  // seconds
  std::optional<std::string> email;
};

// nullopt unless "access_token" and "refresh_token" are strings and "expires_in" is an integer
// of 0 or more written without fraction or exponent. "email" comes from "user" when that is an
// object whose "email" is a string.
std::optional<TokenResponse> read_token_response(const Json& reply);

struct AuthStatus {
  bool configured = false;
  bool signed_in = false;
  std::optional<std::string> email;
  bool sign_in_not_saved = false;
};

// {"configured", "signedIn", "email" (when known), "signInNotSaved" (only when true)} in this
// order.
nlohmann::ordered_json to_json(const AuthStatus& status);

// Fresh: a session is present and expires strictly later than now plus 60 seconds.
bool session_fresh(const Auth& auth);

AuthStatus snapshot(const Auth& auth);

// What an operation that may install a session saw of the sign-outs when it started.
struct SignOutWatch {
  std::uint64_t begun = 0;  // sign-outs begun by then
  bool under_way = false;   // one of them had not answered yet
};

SignOutWatch watch_sign_outs(const Auth& auth);

// Whether a sign-out overtakes the operation that took the watch: one was under way when the
// watch was taken, or one has begun since. Such an operation must leave no session and no token.
bool overtaken(const Auth& auth, const SignOutWatch& watch);

// A sign-out from its start to its answer. Made, it takes the session out and counts a sign-out
// begun and under way; gone, that sign-out is no longer under way.
struct SignOutUnderWay {
  explicit SignOutUnderWay(Auth& auth);
  ~SignOutUnderWay();
  SignOutUnderWay(const SignOutUnderWay&) = delete;
  SignOutUnderWay& operator=(const SignOutUnderWay&) = delete;

  Auth& auth;
  std::optional<Session> ended;  // the session taken out, if there was one
};

// Saves the refresh token in the credential store (keeping it in the session when the store
// refuses it, after deleting any older one), then replaces the session, and answers true. When a
// sign-out overtakes the caller (`watch`, taken when the caller started) nothing of the reply
// stays, and the answer is false. Never fails.
asio::awaitable<bool> install(Auth& auth, TokenResponse reply, SignOutWatch watch);

// Exchanges the refresh token (the session's unsaved one, else the stored one) for a new session.
// A network failure changes nothing; any refusal empties the session and deletes the stored token.
// When a sign-out overtakes the exchange (one was under way when it was asked for, or one begins
// while it runs), its outcome is dropped: nothing is stored, no session is installed or emptied,
// and it fails with "AUTH_REQUIRED" "Please sign in".
asio::awaitable<Result<void>> refresh_session(Auth& auth);

// Succeeds at once on a fresh session, refreshes a stale or missing one otherwise. Fails with
// "AUTH_NOT_CONFIGURED" first when sign-in is not configured.
asio::awaitable<Result<void>> require_session(Auth& auth);

}  // namespace zpk::auth
