/*
 * Runs the account commands for state, sign-up, sign-in, sign-out and mails against a fake backend
 * and an in-memory keychain. A test plants users, tokens or scripted replies, runs a command's
 * coroutine to its end, and then checks the answer, the requests the backend saw and what the
 * keychain still holds. The tests of overlapping commands start one without waiting, hold its
 * reply behind a named gate, let a sign-out run across it and then open the gate, so that the
 * order of events is set by the test and not by timing.
 */
#include "auth/commands.h"

#include <functional>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/device_commands.h"
#include "harness.h"
#include "support/expect_error.h"
#include "support/must.h"

namespace zpk::auth {
namespace {

using namespace std::chrono_literals;

const char* const kPasswordRoute = "token?grant_type=password";
const char* const kRefreshRoute = "token?grant_type=refresh_token";
const AppError kInvalid("INVALID_CREDENTIALS", "Email or password is incorrect.");
const AppError kEnterPassword("AUTH_FAILED", "Enter your password.");

// Replies are compared as whole text, so an unexpected member, such as signInNotSaved, fails a
// test just as a wrong value does.
std::string text(Result<Reply> reply) {
  return dump_compact(MUST(std::move(reply)));
}

// GoogleTest builds a new fixture for each test, so every test on it starts with its own backend,
// keychain and signed-out state. The reference is bound to the harness's own AppState, so h has to
// be declared before it.
struct Commands : ::testing::Test {
  Harness h;
  app::AppState& state = h.state;

  Result<Reply> sign_in(std::string email, std::string password, bool remember) {
    return h.run(auth_sign_in(state, std::move(email), std::move(password), remember));
  }
  void save_login(std::string_view email, std::string_view password) {
    store_saved_login(h.auth().store, email, password);
  }
  std::optional<SavedLogin> saved() { return load_saved_login(h.auth().store); }
  // The path is matched without its query, so refresh-token exchanges would be listed here too.
  // The tests that count these requests therefore cause no refresh of their own.
  std::vector<testing::SeenRequest> password_grants() {
    return h.backend.requests_to("/auth/v1/token");
  }
};

// --- auth_state -------------------------------------------------------------------------------

TEST_F(Commands, StateAtFirstStartIsSignedOut) {
  EXPECT_EQ(text(h.run(auth_state(state))), R"({"configured":true,"signedIn":false})");
  EXPECT_TRUE(h.backend.requests().empty());
}

// Nothing is in memory at first, only a refresh token in the keychain. Asking for the state
// exchanges that token, and the email in the answer comes from the backend's reply, as the test
// stores none beside the token.
TEST_F(Commands, StateRestoresTheSessionFromTheStoredToken) {
  h.keychain->put(kService, kRefreshAccount, "stored");
  h.backend.add_refresh_token("stored", "back@x.io");
  EXPECT_EQ(text(h.run(auth_state(state))),
            R"({"configured":true,"signedIn":true,"email":"back@x.io"})");
}

TEST_F(Commands, StateOfflineAnswersSignedOutAndKeepsTheToken) {
  h.keychain->put(kService, kRefreshAccount, "stored");
  // A dropped connection does not show that the token is bad. The token has to stay in the
  // keychain, or one start without a network would cost the user the sign-in.
  h.backend.script(kRefreshRoute, {{"drop", true}});
  EXPECT_EQ(text(h.run(auth_state(state))), R"({"configured":true,"signedIn":false})");
  EXPECT_EQ(h.stored_refresh(), "stored");
}

TEST_F(Commands, StateDoesNotRefreshAStaleSession) {
  // With 30 seconds left, require_session would exchange the refresh token first, as the test of a
  // refresh in flight relies on. auth_state reports the session as it stands and sends nothing.
  h.sign_in(30s);
  EXPECT_EQ(text(h.run(auth_state(state))),
            R"({"configured":true,"signedIn":true,"email":"user@example.com"})");
  EXPECT_TRUE(h.backend.requests().empty());
}

TEST(CommandsUnconfigured, StateNeitherRefreshesNorReadsTheKeychain) {
  Harness h(Configured::No);
  h.keychain->put(kService, kRefreshAccount, "stored");
  EXPECT_EQ(text(h.run(auth_state(h.state))), R"({"configured":false,"signedIn":false})");
  // Planting the item with put does not count as a call, so zero means that the command itself
  // left the keychain alone.
  EXPECT_EQ(h.keychain->call_count(), 0);
}

// --- auth_sign_up -----------------------------------------------------------------------------

TEST_F(Commands, SignUpThatSignsInAtOnceInstallsTheSession) {
  // The scripted reply carries a complete token, which makes the sign-up count as a sign-in. The
  // blank and tab around the address are gone from the request checked below.
  h.backend.script("signup", {{"token", {{"email", "new@x.io"}}}});
  EXPECT_EQ(text(h.run(auth_sign_up(state, "  new@x.io\t", "secret1"))),
            R"({"confirmationRequired":false})");
  const auto seen = h.backend.requests_to("/auth/v1/signup");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].json(), Json({{"email", "new@x.io"}, {"password", "secret1"}}));
  EXPECT_FALSE(seen[0].header("Authorization").has_value());
  EXPECT_EQ(text(h.run(auth_state(state))),
            R"({"configured":true,"signedIn":true,"email":"new@x.io"})");
  // Signing up installs a session but does not save the login; that happens in a sign-in that asks
  // to be remembered.
  EXPECT_EQ(saved(), std::nullopt);
}

TEST_F(Commands, SignUpWithoutACompleteTokenReplyNeedsConfirmation) {
  // A reply with tokens but no expires_in is not taken as a session, and it is no error either:
  // the account exists, so the answer asks for confirmation. The script serves one request, and
  // the second sign-up gets the default reply.
  h.backend.script("signup", {{"token", {{"omit", Json::array({"expires_in"})}}}});
  EXPECT_EQ(text(h.run(auth_sign_up(state, "a@x.io", "secret1"))),
            R"({"confirmationRequired":true})");
  // the backend's own default: a user awaiting confirmation
  EXPECT_EQ(text(h.run(auth_sign_up(state, "b@x.io", "secret1"))),
            R"({"confirmationRequired":true})");
  EXPECT_FALSE(snapshot(h.auth()).signed_in);
}

TEST_F(Commands, SignUpPassesTheBackendsRefusalOn) {
  h.backend.add_user("taken@x.io", "whatever");
  EXPECT_EQ(h.run(auth_sign_up(state, "taken@x.io", "secret1")).error(),
            AppError("AUTH_FAILED", "An account with this email already exists. Try signing in."));
}

// --- auth_sign_in -----------------------------------------------------------------------------

TEST_F(Commands, SignInInstallsTheSessionAndRemembersTheLogin) {
  h.backend.add_user("u@x.io", "secret1");
  EXPECT_EQ(text(sign_in(" U@x.io ", "secret1", true)),
            R"({"configured":true,"signedIn":true,"email":"u@x.io"})");
  const auto seen = password_grants();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/auth/v1/token?grant_type=password");
  EXPECT_EQ(seen[0].json(), Json({{"email", "U@x.io"}, {"password", "secret1"}}));
  EXPECT_FALSE(seen[0].header("Authorization").has_value());
  EXPECT_TRUE(h.stored_refresh().has_value());
  EXPECT_EQ(saved(), (SavedLogin{"U@x.io", "secret1"}));
  EXPECT_EQ(auth_saved_login(state), Reply("U@x.io"));
}

TEST_F(Commands, AnEmptyPasswordUsesTheSavedLoginOfTheSameAddress) {
  save_login("User@Example.com", "saved-pw");
  h.backend.add_user("user@example.com", "saved-pw");
  MUST(sign_in("  user@EXAMPLE.com ", "", true));
  ASSERT_EQ(password_grants().size(), 1u);
  EXPECT_EQ(password_grants()[0].json(),
            Json({{"email", "user@EXAMPLE.com"}, {"password", "saved-pw"}}));
  EXPECT_EQ(saved(), (SavedLogin{"user@EXAMPLE.com", "saved-pw"}));
}

// The first address differs from the saved one only in É against é. Case is folded for ASCII
// letters alone, so the two do not match. The saved login survives although remember is false,
// because the refusal comes before any sign-in.
TEST_F(Commands, AnEmptyPasswordWithoutAMatchingSavedLoginIsRefusedUnsent) {
  save_login("\xC3\xA9lise@x.io", "saved-pw");
  EXPECT_EQ(sign_in("\xC3\x89lise@x.io", "", false).error(), kEnterPassword);
  EXPECT_EQ(sign_in("other@x.io", "", false).error(), kEnterPassword);
  EXPECT_TRUE(h.backend.requests().empty());
  EXPECT_TRUE(saved().has_value());
}

// The order of the checks shows in the two errors: without a configuration, an empty password is
// still answered with the request to enter one, and a typed password gets as far as the
// configuration check.
TEST(CommandsUnconfigured, AnEmptyPasswordIsRefusedBeforeTheConfigurationCheck) {
  Harness h(Configured::No);
  EXPECT_EQ(h.run(auth_sign_in(h.state, "u@x.io", "", false)).error(), kEnterPassword);
  EXPECT_EQ(h.run(auth_sign_in(h.state, "u@x.io", "pw", false)).error(),
            AppError("AUTH_NOT_CONFIGURED", "Sign-in is not configured on this Mac yet"));
}

// The refused password came from the keychain and not from the user, so it gets an error code of
// its own. The login is deleted even though remember is true; otherwise each later attempt with an
// empty password would send the same stale one.
TEST_F(Commands, ARefusedSavedPasswordDeletesTheSavedLogin) {
  save_login("u@x.io", "stale-pw");
  h.backend.add_user("u@x.io", "new-pw");
  EXPECT_EQ(
      sign_in("u@x.io", "", true).error(),
      AppError("SAVED_LOGIN_INVALID", "The saved password no longer works. Enter your password."));
  EXPECT_EQ(auth_saved_login(state), Reply(nullptr));
  EXPECT_FALSE(snapshot(h.auth()).signed_in);
}

// A refused password that was typed may be a slip and says nothing about the saved one, which must
// remain usable.
TEST_F(Commands, ARefusedTypedPasswordKeepsTheSavedLogin) {
  save_login("u@x.io", "saved-pw");
  h.backend.add_user("u@x.io", "saved-pw");
  EXPECT_EQ(sign_in("u@x.io", "typo", true).error(), kInvalid);
  EXPECT_EQ(saved(), (SavedLogin{"u@x.io", "saved-pw"}));
}

// The two scripts are used up in order: the first attempt gets the unconfirmed email, the second
// the dropped connection. Neither means that the saved password is wrong, so neither may delete
// it.
TEST_F(Commands, OtherFailuresOfASavedPasswordKeepTheSavedLogin) {
  save_login("u@x.io", "saved-pw");
  h.backend.script(
      kPasswordRoute,
      {{"auth_error",
        {{"status", 400}, {"error_code", "email_not_confirmed"}, {"msg", "Email not confirmed"}}}});
  h.backend.script(kPasswordRoute, {{"drop", true}});
  EXPECT_EQ(sign_in("u@x.io", "", true).error().code, "EMAIL_NOT_CONFIRMED");
  EXPECT_EQ(sign_in("u@x.io", "", true).error().code, "NETWORK");
  EXPECT_TRUE(saved().has_value());
}

// The saved password is read for the request before it is deleted, so one call can both use the
// login and forget it.
TEST_F(Commands, SignInWithoutRememberDeletesTheSavedLoginJustUsed) {
  save_login("u@x.io", "saved-pw");
  h.backend.add_user("u@x.io", "saved-pw");
  MUST(sign_in("u@x.io", "", false));
  EXPECT_EQ(saved(), std::nullopt);
  EXPECT_EQ(auth_saved_login(state), Reply(nullptr));
}

// Only an empty password stands for the saved one. Three blanks are a password like any other and
// are not trimmed as the address is.
TEST_F(Commands, APasswordOfBlanksIsSentAsTyped) {
  h.backend.add_user("u@x.io", "   ");
  MUST(sign_in("u@x.io", "   ", false));
  EXPECT_EQ(password_grants()[0].json().at("password"), "   ");
}

// With remember false, a successful sign-in would delete the saved login. That it is still there
// shows that the reply is checked before anything is changed.
TEST_F(Commands, ASignInReplyThatIsNotATokenChangesNothing) {
  save_login("u@x.io", "saved-pw");
  h.backend.script(kPasswordRoute, {{"json", {{"user", {{"email", "u@x.io"}}}}}});
  EXPECT_EQ(sign_in("u@x.io", "pw", false).error(),
            AppError("AUTH_FAILED", "Unexpected sign-in response"));
  EXPECT_FALSE(snapshot(h.auth()).signed_in);
  EXPECT_TRUE(saved().has_value());
}

// The session holds in memory even though its refresh token could not be written. The extra member
// tells the caller so, since the keychain has nothing from which a later start could restore it.
TEST_F(Commands, AKeychainThatRefusesTheTokenShowsSignInNotSaved) {
  h.keychain->refuse_writes(kService, kRefreshAccount);
  h.backend.add_user("u@x.io", "pw");
  EXPECT_EQ(text(sign_in("u@x.io", "pw", false)),
            R"({"configured":true,"signedIn":true,"email":"u@x.io","signInNotSaved":true})");
}

// --- auth_sign_out ----------------------------------------------------------------------------

TEST_F(Commands, SignOutEmptiesThePlansEndsTheSessionAndTellsTheBackend) {
  state.plans.entries["plan-1"] = {};
  save_login("u@x.io", "pw");
  h.sign_in();
  // A token left under the former service has to go as well, because load_refresh would move it to
  // the current service and the next state request would sign the user in again.
  h.keychain->put(kFormerService, kRefreshAccount, "former");
  EXPECT_EQ(text(h.run(auth_sign_out(state))), R"({"configured":true,"signedIn":false})");

  EXPECT_TRUE(state.plans.entries.empty());
  const auto seen = h.backend.requests_to("/auth/v1/logout");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer access-0");
  EXPECT_EQ(seen[0].body, "{}");
  EXPECT_EQ(h.stored_refresh(), std::nullopt);
  EXPECT_EQ(h.keychain->get(kFormerService, kRefreshAccount), std::nullopt);
  // Signing out ends the session but keeps the saved login, so a later sign-in with an empty
  // password still works.
  EXPECT_TRUE(saved().has_value());
}

// Without a session there is no access token to send with a logout, hence no request. The stored
// token and the plans are cleared all the same.
TEST_F(Commands, SignOutWhileSignedOutSendsNothingButStillClears) {
  state.plans.entries["plan-1"] = {};
  h.keychain->put(kService, kRefreshAccount, "left-over");
  EXPECT_EQ(text(h.run(auth_sign_out(state))), R"({"configured":true,"signedIn":false})");
  EXPECT_TRUE(h.backend.requests().empty());
  EXPECT_EQ(h.stored_refresh(), std::nullopt);
  EXPECT_TRUE(state.plans.entries.empty());
}

TEST_F(Commands, SignOutOfflineStillAnswersSignedOut) {
  h.sign_in();
  h.backend.script("logout", {{"drop", true}});
  EXPECT_EQ(text(h.run(auth_sign_out(state))), R"({"configured":true,"signedIn":false})");
  EXPECT_EQ(h.stored_refresh(), std::nullopt);
}

// The 30-second session makes require_session start a refresh, which the gate then holds. Waiting
// until the backend has seen it ensures that the sign-out really meets a refresh in flight.
TEST_F(Commands, SignOutAnswersAtOnceAndARefreshInFlightStoresNothing) {
  h.sign_in(30s);
  h.backend.script(kRefreshRoute, {{"gate", "refresh"}, {"token", {{"expires_in", 3600}}}});
  auto refresh = h.start(require_session(h.auth()));
  ASSERT_TRUE(h.backend.wait_for("/auth/v1/token"));

  // The backend holds the refresh; sign-out answers without waiting for it.
  auto sign_out = h.start(auth_sign_out(state));
  const auto answered = sign_out.wait_for(1s);
  EXPECT_EQ(answered, std::future_status::ready) << "sign-out waited for the refresh";
  if (answered == std::future_status::ready) {
    EXPECT_EQ(text(sign_out.get()), R"({"configured":true,"signedIn":false})");
    EXPECT_EQ(h.stored_refresh(), std::nullopt);
  }
  // The gate is opened whether or not the sign-out answered in time. If it was waiting for the
  // refresh, it can now finish, and the test ends with a failure instead of hanging.
  h.backend.release("refresh");
  if (answered != std::future_status::ready) sign_out.get();

  // The refresh that finishes afterwards stores nothing and signs nobody back in.
  const Result<void> refreshed = refresh.get();
  ASSERT_FALSE(refreshed.has_value());
  EXPECT_EQ(refreshed.error(), AppError("AUTH_REQUIRED", "Please sign in"));
  EXPECT_EQ(dump_compact(to_json(snapshot(h.auth()))), R"({"configured":true,"signedIn":false})");
  EXPECT_EQ(h.stored_refresh(), std::nullopt);
  const auto logout = h.backend.requests_to("/auth/v1/logout");
  ASSERT_EQ(logout.size(), 1u);
  // The refresh had not delivered a new token when the sign-out began, so the logout carries the
  // old one.
  EXPECT_EQ(logout[0].header("Authorization"), "Bearer access-0");
  EXPECT_EQ(h.run(require_session(h.auth())).error(), AppError("AUTH_REQUIRED", "Please sign in"));
}

// Waits until the task has answered or the backend has seen a request to `path`; false when
// neither happens within a generous limit.
template <class T>
bool answered_or_sent(std::future<T>& task, testing::FakeBackend& backend, std::string_view path) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Waiting for the task doubles as the pause between two looks at the backend, and an answer ends
  // the loop at once.
  while (task.wait_for(20ms) != std::future_status::ready) {
    if (!backend.requests_to(path).empty()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
  }
  return true;
}

TEST_F(Commands, ASessionRestoreBegunWhileSigningOutSignsNobodyBackIn) {
  // The page, reloaded, asks for the account state while the sign-out is under way: the backend
  // holds the logout, and would hold a refresh-token exchange until the sign-out has answered.
  h.sign_in();
  h.backend.script("logout", {{"gate", "logout"}});
  h.backend.script(kRefreshRoute, {{"gate", "refresh"}, {"token", {{"expires_in", 3600}}}});
  auto sign_out = h.start(auth_sign_out(state));
  ASSERT_TRUE(h.backend.wait_for("/auth/v1/logout"));
  auto restore = h.start(auth_state(state));
  // Either outcome will do here: a restore that has answered, or one that has reached the backend.
  // The checks after the gates open decide whether it behaved.
  ASSERT_TRUE(answered_or_sent(restore, h.backend, "/auth/v1/token"));

  h.backend.release("logout");
  EXPECT_EQ(text(sign_out.get()), R"({"configured":true,"signedIn":false})");
  h.backend.release("refresh");
  EXPECT_EQ(text(restore.get()), R"({"configured":true,"signedIn":false})");

  // Signed out for good: no token exchanged or kept, and the commands that need a session refuse.
  EXPECT_TRUE(h.backend.requests_to("/auth/v1/token").empty());
  EXPECT_EQ(h.stored_refresh(), std::nullopt);
  testing::expect_error(h.run(app::device_apps(state, "/nowhere")), "AUTH_REQUIRED",
                        "Please sign in");
}

TEST_F(Commands, ASignInOrSignUpThatASignOutOvertookKeepsNothing) {
  h.backend.add_user("u@x.io", "pw");
  // Puts a reply or an error into one string, so that the sign-in row, which fails, and the
  // sign-up row, which succeeds, can share a column.
  auto outcome = [](Result<Reply> r) {
    return r ? dump_compact(*r) : r.error().code + " " + r.error().message;
  };
  struct Case {
    const char* what;
    const char* route;
    const char* path;
    std::function<std::future<Result<Reply>>()> start;
    std::string outcome;
  };
  // An overtaken sign-in fails, as the session was all it had to give; an overtaken sign-up still
  // reports the account it made. The sign-in asks to be remembered, so the check of saved() below
  // shows that its login is dropped too.
  const Case cases[] = {
      {"sign-in", kPasswordRoute, "/auth/v1/token",
       [&] { return h.start(auth_sign_in(state, "u@x.io", "pw", true)); },
       "AUTH_REQUIRED Please sign in"},
      // The account exists, but the session it came with is not kept.
      {"sign-up", "signup", "/auth/v1/signup",
       [&] { return h.start(auth_sign_up(state, "new@x.io", "secret")); },
       R"({"confirmationRequired":false})"},
  };
  // Each gate is named after its row, so releasing it frees that row's reply alone.
  for (const Case& c : cases) {
    // The backend holds the reply that signs in until the sign-out has answered.
    h.backend.script(c.route, {{"gate", c.what}, {"token", {{"email", "u@x.io"}}}});
    auto signing_in = c.start();
    ASSERT_TRUE(h.backend.wait_for(c.path)) << c.what;
    EXPECT_EQ(text(h.run(auth_sign_out(state))), R"({"configured":true,"signedIn":false})");
    h.backend.release(c.what);

    EXPECT_EQ(outcome(signing_in.get()), c.outcome) << c.what;
    EXPECT_FALSE(snapshot(h.auth()).signed_in) << c.what;
    EXPECT_EQ(h.stored_refresh(), std::nullopt) << c.what;
    EXPECT_FALSE(saved().has_value()) << c.what;
    testing::expect_error(h.run(app::device_apps(state, "/nowhere")), "AUTH_REQUIRED",
                          "Please sign in");
  }
}

// --- mails ------------------------------------------------------------------------------------

TEST_F(Commands, MailRequestsSendTheTrimmedAddressAndAnswerNull) {
  EXPECT_EQ(MUST(h.run(auth_resend_confirmation(state, " u@x.io "))), Reply(nullptr));
  EXPECT_EQ(MUST(h.run(auth_request_password_reset(state, "u@x.io\n"))), Reply(nullptr));
  const auto resend = h.backend.requests_to("/auth/v1/resend");
  const auto recover = h.backend.requests_to("/auth/v1/recover");
  ASSERT_EQ(resend.size(), 1u);
  ASSERT_EQ(recover.size(), 1u);
  EXPECT_EQ(resend[0].json(), Json({{"type", "signup"}, {"email", "u@x.io"}}));
  EXPECT_EQ(recover[0].json(), Json({{"email", "u@x.io"}}));
  EXPECT_FALSE(resend[0].header("Authorization").has_value());
  EXPECT_FALSE(recover[0].header("Authorization").has_value());
}

TEST_F(Commands, MailRequestsPassTheBackendsErrorsOn) {
  // Both routes get the same refusal. The backend's own message is replaced by the wording in
  // want, under the general code AUTH_FAILED.
  const Json limited = {{"auth_error",
                         {{"status", 429},
                          {"error_code", "over_email_send_rate_limit"},
                          {"msg", "email rate limit exceeded"}}}};
  h.backend.script("resend", limited);
  h.backend.script("recover", limited);
  const AppError want("AUTH_FAILED", "Too many attempts. Wait a minute and try again.");
  EXPECT_EQ(h.run(auth_resend_confirmation(state, "u@x.io")).error(), want);
  EXPECT_EQ(h.run(auth_request_password_reset(state, "u@x.io")).error(), want);
}

}  // namespace
}  // namespace zpk::auth
