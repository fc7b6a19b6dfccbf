// The account client: the one `Auth` of the process, held by the application state.
//
// It carries the backend configuration (absent: sign-in is not configured), the HTTP client, the
// credential store, the clock, the session slot behind its mutex and the refresh permit. Every
// account operation takes it by reference; many command tasks use it at once.
//
// Locks: the refresh permit first, then the session mutex; the mutex is held only to copy,
// replace or take out the session, never across a wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <asio/thread_pool.hpp>

#include "auth/backend_config.h"
#include "auth/credential_store.h"
#include "auth/http.h"
#include "auth/permit_gate.h"

namespace zpk::auth {

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// The signed-in session. The refresh token lives in the credential store; the session holds it
// only when the store refused it.
struct Session {
  std::string access_token;
  std::optional<std::string> email;
  std::optional<std::string> unsaved_refresh_token;
  std::chrono::steady_clock::time_point expiry;
};

struct AuthDeps {
  CredentialStore store;  // left empty: the Secret Service
  Clock clock;            // left empty: std::chrono::steady_clock::now
#ifdef ZPK_TEST_BUILD
  // Test builds only: a base address and key, checked like the compiled-in ones, in their place.
  std::optional<std::pair<std::string, std::string>> backend;
#endif
};

struct Auth {
  // Reads nothing from the credential store or the network.
  Auth(asio::thread_pool& blocking, http::Client client, AuthDeps deps = {});
  Auth(const Auth&) = delete;
  Auth& operator=(const Auth&) = delete;

  const std::optional<BackendConfig> config;
  const http::Client client;
  const CredentialStore store;
  const Clock now;
  // HTTP requests and credential-store calls block; they run here, never on a worker.
  asio::thread_pool& blocking;

  mutable std::mutex session_mutex;
  std::optional<Session> session;  // guarded by session_mutex
  // How many sign-outs have begun, and how many of them have not answered yet, guarded by
  // session_mutex. Whatever may install a session notes them when it starts (SignOutWatch) and
  // drops its outcome when a sign-out was under way then or has begun since: sign-out wins
  // without waiting for anything begun before it answered.
  std::uint64_t sign_outs = 0;
  std::uint64_t sign_outs_under_way = 0;
  PermitGate refresh_gate;         // whoever holds it may exchange a refresh token
};

}  // namespace zpk::auth
