/*
 * Turns token replies into the one in-memory session and renews it, letting a sign-out win over an
 * exchange still running. require_session tests freshness and otherwise goes to refresh_session,
 * which queues on the permit, picks a refresh token, posts it and passes the parsed reply to
 * install. The session and the two sign-out counters are shared under session_mutex, which is
 * released before each co_await. An operation therefore takes a SignOutWatch at its start and
 * compares it again, under the lock, before it installs or empties the session.
 */
#include "auth/session.h"

#include <limits>
#include <mutex>
#include <utility>

#include "auth/keychain.h"
#include "auth/requests.h"
#include "runtime/runtime.h"

namespace zpk::auth {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

// now + seconds, or the latest representable instant when that lies beyond it.
TimePoint expiry_after(TimePoint now, std::uint64_t seconds) {
  using std::chrono::duration_cast;
  // The comparison is made in whole seconds because a huge lifetime converted to the clock's finer
  // ticks would overflow. With 64-bit nanosecond ticks and a positive now, at most about 9.2
  // billion seconds fit, so a lifetime of 10,000,000,000 yields TimePoint::max().
  const auto room = duration_cast<std::chrono::seconds>(TimePoint::max() - now).count();
  if (room <= 0 || seconds >= static_cast<std::uint64_t>(room)) return TimePoint::max();
  return now + std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

std::optional<std::string> string_member(const Json& object, std::string_view key) {
  // Any JSON value may be passed: a non-object, a missing key and a member of another type all
  // give nullopt.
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
  // The parser gives non-negative integers the unsigned type. The signed branch accepts values
  // built in code from an int and turns away negatives, so -1 is refused instead of wrapping to an
  // enormous lifetime.
  if (expires->is_number_unsigned()) {
    lifetime = expires->get<std::uint64_t>();
  } else if (expires->is_number_integer() && expires->get<std::int64_t>() >= 0) {
    lifetime = static_cast<std::uint64_t>(expires->get<std::int64_t>());
  } else {
    return std::nullopt;
  }
  TokenResponse out{std::move(*access), std::move(*refresh), lifetime, std::nullopt};
  // A missing or malformed "user" only leaves the email unset; the tokens still count.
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
  // A session expiring exactly 60 seconds from now is already stale; one expiring in 61 is fresh.
  return auth.session && auth.session->expiry > now + kFreshnessMargin;
}

AuthStatus snapshot(const Auth& auth) {
  AuthStatus status;
  status.configured = auth.config.has_value();
  // One lock covers all three session fields, so the status never mixes two sessions.
  std::lock_guard lock(auth.session_mutex);
  if (auth.session) {
    status.signed_in = true;
    status.email = auth.session->email;
    status.sign_in_not_saved = auth.session->unsaved_refresh_token.has_value();
  }
  return status;
}

namespace {

// The caller holds session_mutex, which lets it test and then write the session under the same
// lock. A watch with begun 3 is overtaken once sign_outs reads 4; a watch taken during a sign-out
// stays overtaken even after that sign-out ends.
bool overtaken_locked(const Auth& auth, const SignOutWatch& watch) {
  return watch.under_way || auth.sign_outs != watch.begun;
}

}  // namespace

SignOutWatch watch_sign_outs(const Auth& auth) {
  std::lock_guard lock(auth.session_mutex);
  return SignOutWatch{auth.sign_outs, auth.sign_outs_under_way > 0};
}

bool overtaken(const Auth& auth, const SignOutWatch& watch) {
  std::lock_guard lock(auth.session_mutex);
  return overtaken_locked(auth, watch);
}

SignOutUnderWay::SignOutUnderWay(Auth& a) : auth(a) {
  // The session is taken and both counters rise under one lock, so nobody can see the session gone
  // without the sign-out counted. The exchange leaves nullopt behind; a plain move would leave the
  // optional engaged.
  std::lock_guard lock(auth.session_mutex);
  ended = std::exchange(auth.session, std::nullopt);
  ++auth.sign_outs;
  ++auth.sign_outs_under_way;
}

SignOutUnderWay::~SignOutUnderWay() {
  std::lock_guard lock(auth.session_mutex);
  // sign_outs is not lowered: watches taken before this sign-out must still find themselves
  // overtaken after it ends.
  --auth.sign_outs_under_way;
}

asio::awaitable<bool> install(Auth& auth, TokenResponse reply, SignOutWatch watch) {
  // An operation already overtaken must not write its token to the store at all.
  if (overtaken(auth, watch)) co_return false;
  const bool saved = co_await runtime::run_blocking(auth.blocking, [&auth, &reply] {
    if (store_refresh(auth.store, reply.refresh_token)) return true;
    clear_refresh(auth.store);  // no older token may outlive this one
    return false;
  });
  Session session;
  session.access_token = std::move(reply.access_token);
  session.email = std::move(reply.email);
  // Moved only now, because the save above read the token by reference.
  if (!saved) session.unsaved_refresh_token = std::move(reply.refresh_token);
  session.expiry = expiry_after(auth.now(), reply.expires_in);
  bool installed = false;
  {
    std::lock_guard lock(auth.session_mutex);
    // Checked again because the save suspended this coroutine. Test and assignment share the lock,
    // so a sign-out comes either before the test and is seen, or after the assignment and takes
    // the new session out.
    if (!overtaken_locked(auth, watch)) {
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

asio::awaitable<Result<void>> refresh_session(Auth& auth) {
  // Taken before the wait for the permit: a sign-out that begins while this caller waits
  // overtakes it as well.
  const SignOutWatch watch = watch_sign_outs(auth);
  // Held until the coroutine ends, so every co_return below releases it and lets the next caller
  // in.
  const PermitGate::Permit permit = co_await auth.refresh_gate.acquire();
  if (session_fresh(auth)) co_return Result<void>{};  // renewed while this caller waited

  std::optional<std::string> token;
  bool signed_out = false;
  {
    std::lock_guard lock(auth.session_mutex);
    signed_out = overtaken_locked(auth, watch);
    // A token kept in the session is one the store refused, so it takes precedence over anything
    // the store holds.
    if (auth.session) token = auth.session->unsaved_refresh_token;
  }
  // The stored token is not even read: a sign-out under way may not have deleted it yet.
  if (signed_out) co_return fail("AUTH_REQUIRED", "Please sign in");
  if (!token) {
    token =
        co_await runtime::run_blocking(auth.blocking, [&auth] { return load_refresh(auth.store); });
  }
  if (!token) co_return fail("AUTH_REQUIRED", "Please sign in");

  Json body = {{"refresh_token", *token}};
  Result<Json> reply =
      co_await auth_post(auth, "token?grant_type=refresh_token", std::move(body), std::nullopt);
  // Asked before the reply is judged, so that neither an error nor new tokens from an overtaken
  // exchange touch the session or the store.
  if (overtaken(auth, watch)) co_return fail("AUTH_REQUIRED", "Please sign in");
  if (!reply) {
    // Without an answer nothing is known about the token, so it and the session stay for a later
    // attempt.
    if (reply.error().code == "NETWORK") co_return std::unexpected(std::move(reply).error());
    co_await runtime::run_blocking(auth.blocking, [&auth] { clear_refresh(auth.store); });
    {
      std::lock_guard lock(auth.session_mutex);
      // The deletion suspended this coroutine; if a sign-out began meanwhile, the session found
      // here may belong to a later sign-in and is left alone.
      if (!overtaken_locked(auth, watch)) auth.session.reset();
    }
    co_return fail("AUTH_REQUIRED", "Your sign-in expired. Please sign in again.");
  }
  auto tokens = read_token_response(*reply);
  // An unreadable reply leaves the session and the stored token as they were.
  if (!tokens) co_return fail("AUTH_FAILED", "Unexpected sign-in response");
  if (!co_await install(auth, std::move(*tokens), watch)) {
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
