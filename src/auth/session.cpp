#include "auth/session.h"

#include <limits>
#include <mutex>

#include "auth/keychain.h"
#include "auth/requests.h"
#include "runtime/runtime.h"

namespace zpk::auth {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

// now + seconds, or the latest representable instant when that lies beyond it.
TimePoint expiry_after(TimePoint now, std::uint64_t seconds) {
  using std::chrono::duration_cast;
  const auto room = duration_cast<std::chrono::seconds>(TimePoint::max() - now).count();
  if (room <= 0 || seconds >= static_cast<std::uint64_t>(room)) return TimePoint::max();
  return now + std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

std::optional<std::string> string_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<TokenResponse> read_token_response(const Json& reply) {
  auto access = string_member(reply, "access_token");
  auto refresh = string_member(reply, "refresh_token");
  if (!access || !refresh) return std::nullopt;
  // The parser keeps integers written without fraction or exponent as integers; anything else
  // (3600.0, 3.6e3) arrives as a float and is refused.
  const auto expires = reply.find("expires_in");
  if (expires == reply.end()) return std::nullopt;
  std::uint64_t lifetime = 0;
  if (expires->is_number_unsigned()) {
    lifetime = expires->get<std::uint64_t>();
  } else if (expires->is_number_integer() && expires->get<std::int64_t>() >= 0) {
    lifetime = static_cast<std::uint64_t>(expires->get<std::int64_t>());
  } else {
    return std::nullopt;
  }
  TokenResponse out{std::move(*access), std::move(*refresh), lifetime, std::nullopt};
  if (const auto user = reply.find("user"); user != reply.end())
    out.email = string_member(*user, "email");
  return out;
}

nlohmann::ordered_json to_json(const AuthStatus& status) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["configured"] = status.configured;
  out["signedIn"] = status.signed_in;
  if (status.email) out["email"] = *status.email;
  if (status.sign_in_not_saved) out["signInNotSaved"] = true;
  return out;
}

bool session_fresh(const Auth& auth) {
  const TimePoint now = auth.now();
  std::lock_guard lock(auth.session_mutex);
  return auth.session && auth.session->expiry > now + kFreshnessMargin;
}

AuthStatus snapshot(const Auth& auth) {
  AuthStatus status;
  status.configured = auth.config.has_value();
  std::lock_guard lock(auth.session_mutex);
  if (auth.session) {
    status.signed_in = true;
    status.email = auth.session->email;
    status.sign_in_not_saved = auth.session->unsaved_refresh_token.has_value();
  }
  return status;
}

namespace {

// Whether a sign-out has begun since `sign_outs` was read; none is tracked without a count.
bool signed_out_since(const Auth& auth, std::optional<std::uint64_t> sign_outs) {
  if (!sign_outs) return false;
  std::lock_guard lock(auth.session_mutex);
  return auth.sign_outs != *sign_outs;
}

// install, unless a sign-out begins before the session is in place (counted from `sign_outs`):
// then nothing of the reply stays, and the answer is false.
asio::awaitable<bool> install_unless_signed_out(Auth& auth, TokenResponse reply,
                                                std::optional<std::uint64_t> sign_outs) {
  if (signed_out_since(auth, sign_outs)) co_return false;
  const bool saved = co_await runtime::run_blocking(auth.blocking, [&auth, &reply] {
    if (store_refresh(auth.store, reply.refresh_token)) return true;
    clear_refresh(auth.store);  // no older token may outlive this one
    return false;
  });
  Session session;
  session.access_token = std::move(reply.access_token);
  session.email = std::move(reply.email);
  if (!saved) session.unsaved_refresh_token = std::move(reply.refresh_token);
  session.expiry = expiry_after(auth.now(), reply.expires_in);
  bool installed = false;
  {
    std::lock_guard lock(auth.session_mutex);
    if (!sign_outs || auth.sign_outs == *sign_outs) {
      auth.session = std::move(session);
      installed = true;
    }
  }
  // A sign-out began while the token was being saved: the token must not outlive it.
  if (!installed && saved) {
    co_await runtime::run_blocking(auth.blocking, [&auth] { clear_refresh(auth.store); });
  }
  co_return installed;
}

}  // namespace

asio::awaitable<void> install(Auth& auth, TokenResponse reply) {
  (void)co_await install_unless_signed_out(auth, std::move(reply), std::nullopt);
}

asio::awaitable<Result<void>> refresh_session(Auth& auth) {
  const PermitGate::Permit permit = co_await auth.refresh_gate.acquire();
  if (session_fresh(auth)) co_return Result<void>{};  // renewed while this caller waited

  std::optional<std::string> token;
  std::uint64_t sign_outs = 0;
  {
    std::lock_guard lock(auth.session_mutex);
    sign_outs = auth.sign_outs;
    if (auth.session) token = auth.session->unsaved_refresh_token;
  }
  if (!token) {
    token =
        co_await runtime::run_blocking(auth.blocking, [&auth] { return load_refresh(auth.store); });
  }
  if (!token) co_return fail("AUTH_REQUIRED", "Please sign in");

  Json body = {{"refresh_token", *token}};
  Result<Json> reply =
      co_await auth_post(auth, "token?grant_type=refresh_token", std::move(body), std::nullopt);
  if (signed_out_since(auth, sign_outs)) co_return fail("AUTH_REQUIRED", "Please sign in");
  if (!reply) {
    if (reply.error().code == "NETWORK") co_return std::unexpected(std::move(reply).error());
    co_await runtime::run_blocking(auth.blocking, [&auth] { clear_refresh(auth.store); });
    {
      std::lock_guard lock(auth.session_mutex);
      if (auth.sign_outs == sign_outs) auth.session.reset();
    }
    co_return fail("AUTH_REQUIRED", "Your sign-in expired. Please sign in again.");
  }
  auto tokens = read_token_response(*reply);
  if (!tokens) co_return fail("AUTH_FAILED", "Unexpected sign-in response");
  if (!co_await install_unless_signed_out(auth, std::move(*tokens), sign_outs)) {
    co_return fail("AUTH_REQUIRED", "Please sign in");
  }
  co_return Result<void>{};
}

asio::awaitable<Result<void>> require_session(Auth& auth) {
  if (!auth.config) co_return std::unexpected(not_configured());
  if (session_fresh(auth)) co_return Result<void>{};
  co_return co_await refresh_session(auth);
}

}  // namespace zpk::auth
