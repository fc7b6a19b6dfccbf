/*
 * Follows a sign-in session through its life: reading a token reply, judging whether the session
 * is fresh, installing tokens and renewing them. Tests move h.clock or make h.keychain refuse
 * writes instead of waiting for real events. The refresh token is kept in the keychain, or in
 * memory when the keychain refuses it. require_session leaves a fresh session alone and renews a
 * stale or missing one, while refresh_session is called directly where the outcome of a renewal is
 * itself being tested.
 */
#include "auth/session.h"

#include <future>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "support/must.h"

namespace zpk::auth {
namespace {

using namespace std::chrono_literals;

// Replies are scripted under the route with its query, while requests_to is asked for
// /auth/v1/token without it.
const char* const kRefreshRoute = "token?grant_type=refresh_token";

// The lifetime has to be written as a whole number from 0 to 2^64-1. 3600.0, 3.6e3 and 36E2 are
// refused although they equal whole numbers, because the parser stores them as floating point.
// Fields that are not needed are ignored.
TEST(TokenResponse, ReadsOnlyCompleteRepliesWithAWholeLifetime) {
  struct Case {
    const char* reply;
    bool reads;
  };
  const Case cases[] = {
      {R"({"access_token":"a","refresh_token":"r","expires_in":3600})", true},
      {R"({"access_token":"a","refresh_token":"r","expires_in":0,"extra":[1]})", true},
      {R"({"access_token":"a","refresh_token":"r","expires_in":-0})", true},
      {R"({"access_token":"a","refresh_token":"r","expires_in":18446744073709551615})", true},
      {R"({"access_token":"a","refresh_token":"r","expires_in":3600.0})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":3.6e3})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":36E2})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":-1})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":"3600"})", false},
      {R"({"access_token":"a","refresh_token":"r"})", false},
      {R"({"access_token":"a","expires_in":3600})", false},
      {R"({"access_token":null,"refresh_token":"r","expires_in":3600})", false},
      {R"({"refresh_token":"r","expires_in":3600})", false},
      {R"([{"access_token":"a","refresh_token":"r","expires_in":1}])", false},
      {"null", false},
  };
  for (const Case& c : cases) {
    // Each text is valid JSON, so a refusal here is about the content of the reply and not its
    // syntax.
    EXPECT_EQ(read_token_response(parse_json(c.reply).value()).has_value(), c.reads) << c.reply;
  }
}

// An odd or missing user field costs only the email: the tokens must still be read.
TEST(TokenResponse, TakesTheEmailOnlyFromAStringInUser) {
  // An empty argument leaves the user key out altogether, which differs from passing "null".
  const auto email = [](const char* user) {
    const std::string text =
        std::string(R"({"access_token":"a","refresh_token":"r","expires_in":1)") +
        (*user ? std::string(R"(,"user":)") + user : "") + "}";
    return read_token_response(parse_json(text).value()).value().email;
  };
  EXPECT_EQ(email(R"({"email":"u@x.io"})"), "u@x.io");
  EXPECT_EQ(email(""), std::nullopt);
  EXPECT_EQ(email("null"), std::nullopt);
  EXPECT_EQ(email(R"({"email":5})"), std::nullopt);
  EXPECT_EQ(email(R"("u@x.io")"), std::nullopt);
}

// Compared as text so that the order of the keys counts. A false signedIn is written out, while a
// false signInNotSaved is left out like an unknown email.
TEST(AuthStatus, KeepsItsFieldOrderAndLeavesOutWhatIsNotKnown) {
  EXPECT_EQ(dump_compact(to_json(AuthStatus{true, false, std::nullopt, false})),
            R"({"configured":true,"signedIn":false})");
  EXPECT_EQ(dump_compact(to_json(AuthStatus{true, true, "u@x.io", true})),
            R"({"configured":true,"signedIn":true,"email":"u@x.io","signInNotSaved":true})");
  EXPECT_EQ(dump_compact(to_json(AuthStatus{false, true, std::nullopt, true})),
            R"({"configured":false,"signedIn":true,"signInNotSaved":true})");
}

// The limit is strict, and having no session counts as not fresh. Starting from 121 s puts 61 s
// and 60 s, the two sides of the limit, one clock step apart.
TEST(Session, IsFreshOnlyWhileMoreThanSixtySecondsRemain) {
  Harness h;
  EXPECT_FALSE(session_fresh(h.auth()));
  h.sign_in(121s);
  EXPECT_TRUE(session_fresh(h.auth()));
  h.clock.advance(60s);  // 61 s left
  EXPECT_TRUE(session_fresh(h.auth()));
  h.clock.advance(1s);  // exactly 60 s left
  EXPECT_FALSE(session_fresh(h.auth()));
  EXPECT_TRUE(snapshot(h.auth()).signed_in);  // stale, but present
}

// Adding 2^64-1 seconds to the current time would overflow a signed 64-bit count and could put the
// expiry in the past.
TEST(Session, AnEnormousLifetimeStaysFresh) {
  Harness h;
  // The fields are the access token, the refresh token, the lifetime in seconds and the email.
  TokenResponse tokens{"a", "r", std::numeric_limits<std::uint64_t>::max(), std::nullopt};
  h.install_tokens(std::move(tokens));
  h.clock.advance(std::chrono::hours(24 * 365 * 100));
  EXPECT_TRUE(session_fresh(h.auth()));
}

TEST(Install, StoresTheRefreshTokenOrKeepsItWhenTheKeychainRefuses) {
  Harness h;
  h.install_tokens(TokenResponse{"a1", "r1", 3600, "u@x.io"});
  EXPECT_EQ(h.stored_refresh(), "r1");
  EXPECT_EQ(dump_compact(to_json(snapshot(h.auth()))),
            R"({"configured":true,"signedIn":true,"email":"u@x.io"})");

  // The keychain refuses the next token: the old one must not survive it.
  h.keychain->put(kFormerService, kRefreshAccount, "former");
  // Only writes are refused. Deletes must still work, or the two checks for missing tokens below
  // could not hold.
  h.keychain->refuse_writes(kService, kRefreshAccount);
  h.install_tokens(TokenResponse{"a2", "r2", 3600, std::nullopt});
  // A leftover r1 would be loaded after a restart although r2 has already replaced it.
  EXPECT_EQ(h.stored_refresh(), std::nullopt);
  EXPECT_EQ(h.keychain->get(kFormerService, kRefreshAccount), std::nullopt);
  // The email is gone too: the second reply had none, and the address from the first is not
  // carried over.
  EXPECT_EQ(dump_compact(to_json(snapshot(h.auth()))),
            R"({"configured":true,"signedIn":true,"signInNotSaved":true})");
}

TEST(RequireSession, WithoutConfigurationFailsBeforeLookingAnywhere) {
  Harness h(Configured::No);
  EXPECT_EQ(h.run(require_session(h.auth())).error(),
            AppError("AUTH_NOT_CONFIGURED", "Sign-in is not configured on this Mac yet"));
  EXPECT_EQ(h.keychain->call_count(), 0);
}

TEST(RequireSession, AFreshSessionNeedsNoRequest) {
  Harness h;
  h.sign_in();
  MUST(h.run(require_session(h.auth())));
  EXPECT_TRUE(h.backend.requests().empty());
}

// Without a refresh token there is nothing to send, so the answer comes without a request.
TEST(RequireSession, WithNoTokenAnywhereAsksForSignIn) {
  Harness h;
  EXPECT_EQ(h.run(require_session(h.auth())).error(), AppError("AUTH_REQUIRED", "Please sign in"));
  EXPECT_TRUE(h.backend.requests().empty());
}

// A restart is imitated by a token in the keychain with no session installed.
TEST(RequireSession, AfterARestartTheStoredTokenRestoresTheSession) {
  Harness h;
  h.keychain->put(kService, kRefreshAccount, "stored-token");
  // The backend has to know the token to accept it, and it returns this email with the renewed
  // session.
  h.backend.add_refresh_token("stored-token", "back@x.io");
  MUST(h.run(require_session(h.auth())));

  const auto seen = h.backend.requests_to("/auth/v1/token");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/auth/v1/token?grant_type=refresh_token");
  EXPECT_EQ(seen[0].json(), Json({{"refresh_token", "stored-token"}}));
  // The refresh token in the body is the proof of identity here, so no bearer token goes along.
  EXPECT_FALSE(seen[0].header("Authorization").has_value());
  EXPECT_TRUE(session_fresh(h.auth()));
  EXPECT_EQ(snapshot(h.auth()).email, "back@x.io");
  EXPECT_NE(h.stored_refresh(), "stored-token");  // rotated
}

// A lifetime of 60 s is not more than the 60 s margin, so each renewed session is stale from the
// start. The call must still succeed after one renewal instead of repeating it, which gives two
// requests for two calls.
TEST(RequireSession, AShortLifetimeRefreshesOnEveryCall) {
  Harness h;
  h.sign_in(60s);
  h.backend.script(kRefreshRoute, {{"token", {{"expires_in", 60}}}});
  h.backend.script(kRefreshRoute, {{"token", {{"expires_in", 60}}}});
  MUST(h.run(require_session(h.auth())));
  MUST(h.run(require_session(h.auth())));
  EXPECT_EQ(h.backend.requests_to("/auth/v1/token").size(), 2u);
}

TEST(RequireSession, TenCallersOnAStaleSessionShareOneRefresh) {
  Harness h;
  h.sign_in(30s);
  // The gate holds the reply back until release is called, which keeps the refresh under way while
  // the callers gather. One that comes later finds a fresh session, so the count stays at one
  // either way.
  h.backend.script(kRefreshRoute, {{"gate", "refresh"}, {"token", {{"expires_in", 3600}}}});
  std::vector<std::future<Result<void>>> callers;
  for (int i = 0; i < 10; ++i) callers.push_back(h.start(require_session(h.auth())));
  ASSERT_TRUE(h.backend.wait_for("/auth/v1/token"));
  h.backend.release("refresh");
  for (auto& caller : callers) MUST(caller.get());
  EXPECT_EQ(h.backend.requests_to("/auth/v1/token").size(), 1u);
  EXPECT_TRUE(session_fresh(h.auth()));
}

// A dropped request says nothing about whether the token is still valid, so the token and the
// session both have to stay.
TEST(RefreshSession, OfflineKeepsTheTokenForTheNextAttempt) {
  Harness h;
  h.sign_in(30s, "kept-token");
  h.backend.script(kRefreshRoute, {{"drop", true}});
  EXPECT_EQ(
      h.run(refresh_session(h.auth())).error(),
      AppError("NETWORK", "Could not reach the sign-in service. Check your internet connection."));
  EXPECT_EQ(h.stored_refresh(), "kept-token");
  EXPECT_TRUE(snapshot(h.auth()).signed_in);

  // The one scripted drop is used up, so the backend answers this renewal normally.
  MUST(h.run(refresh_session(h.auth())));
  const auto seen = h.backend.requests_to("/auth/v1/token");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].json(), Json({{"refresh_token", "kept-token"}}));
  EXPECT_TRUE(session_fresh(h.auth()));
}

// Unlike a dropped request, a refusal is final: keeping the token would only repeat the failure on
// the next attempt.
TEST(RefreshSession, ARefusalEndsTheSessionAndDeletesBothStoredTokens) {
  Harness h;
  h.sign_in(30s, "refused-token");
  // load_refresh falls back on the former service, so a token left there could bring the ended
  // session back.
  h.keychain->put(kFormerService, kRefreshAccount, "former-token");
  h.backend.script(kRefreshRoute, {{"auth_error",
                                    {{"status", 400},
                                     {"error_code", "refresh_token_not_found"},
                                     {"msg", "Invalid Refresh Token: Refresh Token Not Found"}}}});
  EXPECT_EQ(h.run(refresh_session(h.auth())).error(),
            AppError("AUTH_REQUIRED", "Your sign-in expired. Please sign in again."));
  EXPECT_EQ(h.stored_refresh(), std::nullopt);
  EXPECT_EQ(h.keychain->get(kFormerService, kRefreshAccount), std::nullopt);
  EXPECT_EQ(dump_compact(to_json(snapshot(h.auth()))), R"({"configured":true,"signedIn":false})");
}

// The three replies arrive with a success status but give no usable tokens: one lacks the refresh
// token, one has a fractional lifetime and one is not JSON.
TEST(RefreshSession, AnUnreadableReplyChangesNothing) {
  Harness h;
  h.sign_in(30s, "same-token");
  h.backend.script(kRefreshRoute, {{"token", {{"omit", Json::array({"refresh_token"})}}}});
  h.backend.script(kRefreshRoute, {{"token", {{"expires_in", 3600.0}}}});
  h.backend.script(kRefreshRoute, {{"body", "<html>"}});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(h.run(refresh_session(h.auth())).error(),
              AppError("AUTH_FAILED", "Unexpected sign-in response"));
    EXPECT_EQ(h.stored_refresh(), "same-token");
    EXPECT_TRUE(snapshot(h.auth()).signed_in);
  }
}

TEST(RefreshSession, UsesTheUnsavedTokenAndSavesTheNextOneOnceTheKeychainWorks) {
  Harness h;
  h.keychain->refuse_writes(kService, kRefreshAccount);
  h.backend.add_refresh_token("in-memory", "u@x.io");
  // With 30 s left the session is stale at once, so the require_session below has to renew it.
  h.install_tokens(TokenResponse{"a", "in-memory", 30, "u@x.io"});
  EXPECT_TRUE(snapshot(h.auth()).sign_in_not_saved);

  h.keychain->refuse_writes(kService, kRefreshAccount, false);
  MUST(h.run(require_session(h.auth())));
  const auto seen = h.backend.requests_to("/auth/v1/token");
  ASSERT_EQ(seen.size(), 1u);
  // The keychain refused this token, so it can only have come from memory.
  EXPECT_EQ(seen[0].json(), Json({{"refresh_token", "in-memory"}}));
  EXPECT_TRUE(h.stored_refresh().has_value());
  EXPECT_FALSE(snapshot(h.auth()).sign_in_not_saved);
}

}  // namespace
}  // namespace zpk::auth
