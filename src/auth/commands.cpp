/*
 * Carries out the account commands: most send a request through auth_post, and all answer JSON.
 * The coroutines make their credential-store calls through run_blocking, so no worker is held up
 * while they wait. Sign-up and sign-in take a SignOutWatch before their first wait and hand it to
 * install, so that a sign-out in between wins over the new tokens. auth_state, sign-in and
 * sign-out take a snapshot of the session as their last step and answer with that.
 */
#include "auth/commands.h"

#include <mutex>
#include <optional>
#include <utility>

#include "app/app_state.h"
#include "auth/keychain.h"
#include "auth/requests.h"
#include "auth/session.h"
#include "auth/text.h"
#include "runtime/runtime.h"
#include "unicode/text.h"

namespace zpk::auth {

asio::awaitable<Result<Reply>> auth_state(app::AppState& state) {
  Auth& auth = state.auth;
  bool absent = false;
  {
    // The lock covers only this read and is released before the co_await, since the mutex must not
    // be held across a wait. The snapshot below sees whatever the refresh achieved.
    std::lock_guard lock(auth.session_mutex);
    absent = !auth.session.has_value();
  }
  if (auth.config && absent) (void)co_await refresh_session(auth);
  co_return to_json(snapshot(auth));
}

asio::awaitable<Result<Reply>> auth_sign_up(app::AppState& state, std::string email,
                                            std::string password) {
  Auth& auth = state.auth;
  const SignOutWatch watch = watch_sign_outs(auth);
  const std::string trimmed(unicode::trim_white_space(email));
  // (g++ 12 cannot keep a braced initialiser list alive across co_await: bodies are built first.)
  Json body = {{"email", trimmed}, {"password", password}};
  ZPK_CO_TRY(const Json reply, co_await auth_post(auth, "signup", std::move(body), std::nullopt));
  // A reply without a readable token is still a successful sign-up, so it falls through to asking
  // for confirmation.
  if (reply.is_object() && reply.contains("access_token")) {
    if (auto tokens = read_token_response(reply)) {
      // The account exists either way; a sign-out that overtook the sign-up keeps no session.
      (void)co_await install(auth, std::move(*tokens), watch);
      co_return Reply{{"confirmationRequired", false}};
    }
  }
  co_return Reply{{"confirmationRequired", true}};
}

asio::awaitable<Result<Reply>> auth_sign_in(app::AppState& state, std::string email,
                                            std::string password, bool remember) {
  Auth& auth = state.auth;
  const SignOutWatch watch = watch_sign_outs(auth);
  const std::string trimmed(unicode::trim_white_space(email));
  const std::optional<SavedLogin> saved = co_await runtime::run_blocking(
      auth.blocking, [&auth] { return load_saved_login(auth.store); });

  std::string password_used;
  bool with_saved_password = false;
  // A typed password wins over the saved one, which is used only for its own e-mail.
  if (!password.empty()) {
    password_used = std::move(password);
  } else if (saved && ascii_iequal(saved->email, trimmed)) {
    password_used = saved->password;
    with_saved_password = true;
  } else {
    co_return fail("AUTH_FAILED", "Enter your password.");
  }

  // password_used is copied, not moved, because the saved login is written from it after the
  // sign-in.
  Json body = {{"email", trimmed}, {"password", password_used}};
  Result<Json> reply =
      co_await auth_post(auth, "token?grant_type=password", std::move(body), std::nullopt);
  if (!reply) {
    // Only a refusal of the saved password itself deletes the saved login; another error, or a
    // mistyped password, leaves it alone.
    if (with_saved_password && reply.error().code == "INVALID_CREDENTIALS") {
      co_await runtime::run_blocking(auth.blocking, [&auth] { clear_saved_login(auth.store); });
      co_return fail("SAVED_LOGIN_INVALID",
                     "The saved password no longer works. Enter your password.");
    }
    co_return std::unexpected(std::move(reply).error());
  }
  auto tokens = read_token_response(*reply);
  if (!tokens) co_return fail("AUTH_FAILED", "Unexpected sign-in response");
  // A sign-out that overtook this sign-in wins: nobody is signed in and nothing is kept.
  if (!co_await install(auth, std::move(*tokens), watch)) {
    co_return fail("AUTH_REQUIRED", "Please sign in");
  }
  // Reached only once the session is installed. The lambda borrows locals, which the coroutine
  // frame keeps alive until the awaited call returns. Without remember, even the saved login just
  // used is deleted.
  co_await runtime::run_blocking(auth.blocking, [&] {
    if (remember) {
      store_saved_login(auth.store, trimmed, password_used);
    } else {
      clear_saved_login(auth.store);
    }
  });
  co_return to_json(snapshot(auth));
}

asio::awaitable<Result<Reply>> auth_sign_out(app::AppState& state) {
  Auth& auth = state.auth;
  state.plans.clear();
  {
    // From here until it answers, the sign-out overtakes every refresh and sign-in begun before
    // its answer (session.h), so it answers at once and nothing of those survives it.
    SignOutUnderWay sign_out(auth);
    // The result of the logout request is ignored, so a backend error cannot stop the sign-out.
    // With no session there is no access token to send and the request is skipped.
    if (sign_out.ended) {
      (void)co_await auth_post(auth, "logout", Json::object(),
                               std::move(sign_out.ended->access_token));
    }
    // This stays inside the block so that the stored token is gone before the sign-out stops
    // counting as under way.
    co_await runtime::run_blocking(auth.blocking, [&auth] { clear_refresh(auth.store); });
  }
  co_return to_json(snapshot(auth));
}

asio::awaitable<Result<Reply>> auth_resend_confirmation(app::AppState& state, std::string email) {
  const std::string trimmed(unicode::trim_white_space(email));
  Json body = {{"type", "signup"}, {"email", trimmed}};
  ZPK_CO_CHECK(co_await auth_post(state.auth, "resend", std::move(body), std::nullopt));
  co_return Reply(nullptr);
}

asio::awaitable<Result<Reply>> auth_request_password_reset(app::AppState& state,
                                                           std::string email) {
  const std::string trimmed(unicode::trim_white_space(email));
  Json body = {{"email", trimmed}};
  ZPK_CO_CHECK(co_await auth_post(state.auth, "recover", std::move(body), std::nullopt));
  co_return Reply(nullptr);
}

Reply auth_saved_login(app::AppState& state) {
  // The store is called directly here, without run_blocking, because this is a plain function that
  // cannot wait.
  const std::optional<SavedLogin> saved = load_saved_login(state.auth.store);
  if (!saved) return Reply(nullptr);
  return Reply(saved->email);
}

}  // namespace zpk::auth
