/*
 * Checks what goes out on the wire for auth and REST calls, and how each reply becomes JSON, a raw
 * response or an AppError. The mapping from status and body to an auth error is tested directly as
 * a table. The other tests build a Harness, script replies on its fake backend by route, run the
 * call to its end with h.run, and then read back the recorded requests. A reply must be scripted
 * before the call that takes it, and several replies for one route are used in the order given.
 * REST tests that expect a request to arrive sign in first, because those calls carry a session
 * token.
 */
#include "auth/requests.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "support/must.h"

namespace zpk::auth {
namespace {

using testing::FakeBackend;
using Names = std::vector<std::string>;

// auth_error depends only on the status and the parsed body, so these cases need no harness. A
// recognized error code gives a fixed text and drops the server's message, except weak_password,
// which appends it: without a msg the text ends in the space after "password.". An unrecognized
// code falls back to the server's message, and a missing or empty message falls back to the status
// text.
TEST(AuthError, FirstMatchingRowDecides) {
  struct Case {
    std::uint16_t status;
    const char* body;  // JSON text, or "" for null
    AppError want;
  };
  const AppError invalid("INVALID_CREDENTIALS", "Email or password is incorrect.");
  const Case cases[] = {
      {400, R"({"error_code":"invalid_credentials","msg":"whatever"})", invalid},
      {401, R"({"error_code":"invalid_credentials"})", invalid},
      // row 2 needs status 400; any letter case of "invalid login"
      {400, R"({"msg":"InVaLiD LoGiN credentials"})", invalid},
      {401, R"({"msg":"Invalid login credentials"})", {"AUTH_FAILED", "Invalid login credentials"}},
      // row 2 comes before row 3
      {400, R"({"error_code":"email_not_confirmed","msg":"invalid login"})", invalid},
      {400,
       R"({"error_code":"email_not_confirmed","msg":"Email not confirmed"})",
       {"EMAIL_NOT_CONFIRMED",
        "Confirm your email first, using the link we emailed you. Check your spam folder too."}},
      {422,
       R"({"error_code":"user_already_exists","msg":"User already registered"})",
       {"AUTH_FAILED", "An account with this email already exists. Try signing in."}},
      {422,
       R"({"error_code":"weak_password","msg":"Password should be at least 6 characters."})",
       {"AUTH_FAILED", "Choose a stronger password. Password should be at least 6 characters."}},
      {422, R"({"error_code":"weak_password"})", {"AUTH_FAILED", "Choose a stronger password. "}},
      {429,
       R"({"error_code":"over_request_rate_limit","msg":"x"})",
       {"AUTH_FAILED", "Too many attempts. Wait a minute and try again."}},
      {429,
       R"({"error_code":"over_email_send_rate_limit"})",
       {"AUTH_FAILED", "Too many attempts. Wait a minute and try again."}},
      // codes are compared exactly
      {422, R"({"error_code":"Weak_Password","msg":"m"})", {"AUTH_FAILED", "m"}},
      // the first key holding a string gives the message
      {403,
       R"({"error_description":7,"msg":"from msg","message":"from message"})",
       {"AUTH_FAILED", "from msg"}},
      {403, R"({"error_description":"desc","msg":"from msg"})", {"AUTH_FAILED", "desc"}},
      {403, R"({"message":null,"error":"from error"})", {"AUTH_FAILED", "from error"}},
      // an error_code that is not a string is no code
      {403, R"({"error_code":401,"msg":"plain"})", {"AUTH_FAILED", "plain"}},
      {500, "", {"AUTH_FAILED", "Sign-in service returned an error (500 Internal Server Error)."}},
      {503,
       R"(["not","an","object"])",
       {"AUTH_FAILED", "Sign-in service returned an error (503 Service Unavailable)."}},
      {422,
       R"({"msg":""})",
       {"AUTH_FAILED", "Sign-in service returned an error (422 Unprocessable Entity)."}},
      {599, "{}", {"AUTH_FAILED", "Sign-in service returned an error (599)."}},
  };
  for (const Case& c : cases) {
    // An empty string is not valid JSON, so it is not given to parse_json; the case gets a
    // default-constructed Json, which is null.
    const Json body = *c.body ? parse_json(c.body).value() : Json();
    // All cases share this line, so the status and body are streamed to tell which one failed.
    EXPECT_EQ(auth_error(c.status, body), c.want) << c.status << " " << c.body;
  }
}

// The header names are compared as a complete ordered list, so an Authorization header added
// without a bearer token would fail here.
TEST(AuthPost, SendsTheKeyAndBodyAndNoAuthorizationWithoutBearer) {
  Harness h;
  // The route is scripted without the /auth/v1/ prefix, which shows up in the recorded path.
  h.backend.script("recover", {{"json", {{"ok", 1}}}});
  const Json reply = MUST(h.run(auth_post(h.auth(), "recover", Json{{"email", "a@b.c"}}, {})));
  EXPECT_EQ(reply, Json({{"ok", 1}}));

  const auto seen = h.backend.requests();
  // ASSERT instead of EXPECT, because seen[0] below would read past the end of an empty list.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/auth/v1/recover");
  EXPECT_EQ(seen[0].header_names(), (Names{"apikey", "Content-Type"}));
  EXPECT_EQ(seen[0].header("apikey"), std::string(FakeBackend::kKey));
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].json(), Json({{"email", "a@b.c"}}));
}

// The token follows "Bearer " unchanged, and an empty object is still sent as the body {} rather
// than as no body.
TEST(AuthPost, SendsTheBearerTokenWhenGiven) {
  Harness h;
  MUST(h.run(auth_post(h.auth(), "logout", Json::object(), std::string("tok-1"))));
  const auto seen = h.backend.requests_to("/auth/v1/logout");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header_names(), (Names{"apikey", "Content-Type", "Authorization"}));
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(seen[0].body, "{}");
}

// A success status is enough for auth_post to succeed: an HTML body and a 204 without a body both
// come back as null. A caller that needs fields has to check for them itself, as
// read_token_response does when it refuses null.
TEST(AuthPost, ASuccessWithoutJsonIsNull) {
  Harness h;
  h.backend.script("resend", {{"body", "<html>ok</html>"}, {"content_type", "text/html"}});
  h.backend.script("resend", {{"status", 204}});
  EXPECT_EQ(MUST(h.run(auth_post(h.auth(), "resend", Json::object(), {}))), Json());
  EXPECT_EQ(MUST(h.run(auth_post(h.auth(), "resend", Json::object(), {}))), Json());
}

// The same message gives different errors with 400 and 401, so the status has to reach the mapping
// together with the body. The plain text body of the 503 counts as no JSON, which leaves only the
// status text.
TEST(AuthPost, ErrorRepliesAreMappedFromTheirStatusAndBody) {
  Harness h;
  const std::string route = "token?grant_type=password";
  h.backend.script(route, {{"status", 400}, {"json", {{"msg", "Invalid login credentials"}}}});
  h.backend.script(route, {{"status", 401}, {"json", {{"msg", "Invalid login credentials"}}}});
  h.backend.script(route, {{"status", 503}, {"body", "upstream down"}});
  h.backend.script(route, {{"status", 500}});
  // Each call sends a new request and uses up one scripted reply, so the expectations below must
  // stay in the order of the script calls above.
  const auto post = [&] { return h.run(auth_post(h.auth(), route, Json::object(), {})); };
  EXPECT_EQ(post().error(), AppError("INVALID_CREDENTIALS", "Email or password is incorrect."));
  EXPECT_EQ(post().error(), AppError("AUTH_FAILED", "Invalid login credentials"));
  EXPECT_EQ(
      post().error(),
      AppError("AUTH_FAILED", "Sign-in service returned an error (503 Service Unavailable)."));
  EXPECT_EQ(
      post().error(),
      AppError("AUTH_FAILED", "Sign-in service returned an error (500 Internal Server Error)."));
}

// A dropped connection, a timeout and a failed certificate check all have to compare equal to this
// one error.
const AppError kSignInUnreachable(
    "NETWORK", "Could not reach the sign-in service. Check your internet connection.");

// The client's timeout, shortened for the tests that let a request hang past it.
constexpr std::chrono::milliseconds kShortTimeout{2000};

// A drop leaves no status and no body, so there is nothing to map and the fixed network error is
// returned instead.
TEST(AuthPost, NoResponseIsANetworkError) {
  Harness h;
  h.backend.script("signup", {{"drop", true}});
  EXPECT_EQ(h.run(auth_post(h.auth(), "signup", Json::object(), {})).error(), kSignInUnreachable);
}

// The call returns only when the client gives up, so this test takes about as long as the
// shortened timeout.
TEST(AuthPost, AReplyLaterThanTheTimeoutIsANetworkError) {
  Harness h(Configured::Yes, kShortTimeout);
  h.backend.script("signup", {{"hang", true}});
  EXPECT_EQ(h.run(auth_post(h.auth(), "signup", Json::object(), {})).error(), kSignInUnreachable);
}

TEST(AuthPost, RefusesAServerItsRootsDoNotVouchFor) {
  // The same fake backend, but the client keeps the system roots: verification stays on.
  Harness h;
  // This second Auth uses the same backend and keychain as the harness, so it is the default
  // client that makes the call fail.
  AuthDeps deps;
  deps.store = testing::memory_store(h.keychain);
  deps.backend = {h.backend.base_address(), std::string(FakeBackend::kKey)};
  Auth strict(h.blocking, http::make_client().value(), std::move(deps));
  EXPECT_EQ(h.run(auth_post(strict, "recover", Json::object(), {})).error(), kSignInUnreachable);
  // The handshake has to fail before any HTTP is sent, otherwise the apikey header would reach a
  // server that was not verified.
  EXPECT_TRUE(h.backend.requests().empty());
}

// The harness is not signed in either, so a session check made first would give AUTH_REQUIRED
// instead of the expected error.
TEST(Requests, WithoutConfigurationNothingIsSent) {
  Harness h(Configured::No);
  const AppError not_configured("AUTH_NOT_CONFIGURED", "Sign-in is not configured on this Mac yet");
  EXPECT_EQ(h.run(auth_post(h.auth(), "recover", Json::object(), {})).error(), not_configured);
  EXPECT_EQ(h.run(rest_json(h.auth(), "ios_compatibility")).error(), not_configured);
  EXPECT_EQ(
      h.run(rest_request(h.auth(), http::Method::Post, "support_requests", Json::object())).error(),
      not_configured);
  // No keychain calls means that the configuration is checked before a stored token is looked for.
  EXPECT_EQ(h.keychain->call_count(), 0);
}

// The query is part of the path and has to arrive byte for byte, with its commas unescaped.
constexpr const char* kCompatPath =
    "ios_compatibility?select=product_type,build_version,write_enabled";

TEST(RestRequest, GetCarriesTheSessionTokenAndNoPrefer) {
  Harness h;
  h.sign_in();
  // Json::array fixes the outer level as a list; with nested braces alone the library chooses
  // between an array and an object by itself.
  const Json rows = Json::array(
      {{{"product_type", "iPhone15,2"}, {"build_version", "22A3354"}, {"write_enabled", true}}});
  h.backend.set_compat(rows);
  EXPECT_EQ(MUST(h.run(rest_json(h.auth(), kCompatPath))), rows);

  // requests_to is given the path without its query, while the recorded path still has it.
  const auto seen = h.backend.requests_to("/rest/v1/ios_compatibility");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, std::string("/rest/v1/") + kCompatPath);
  EXPECT_EQ(seen[0].header_names(), (Names{"apikey", "Authorization"}));
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer access-0");
  EXPECT_EQ(seen[0].body, "");
}

// rest_request hands back the whole response, so the caller can see the 201. The Prefer value asks
// the server to leave the stored row out of its answer, so there is no row to parse.
TEST(RestRequest, ABodyComesWithPreferReturnMinimal) {
  Harness h;
  h.sign_in();
  const Json row = {{"product_type", "iPhone17,1"}, {"note", "hello"}};
  const http::Response response =
      MUST(h.run(rest_request(h.auth(), http::Method::Post, "support_requests", row)));
  EXPECT_EQ(response.status, 201);

  const auto seen = h.backend.requests_to("/rest/v1/support_requests");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header_names(), (Names{"apikey", "Authorization", "Prefer", "Content-Type"}));
  EXPECT_EQ(seen[0].header("Prefer"), "return=minimal");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(h.backend.support_rows(), Json::array({row}));
}

// rest_json does not judge the shape of the JSON, so a lone object comes back as readily as a
// list. Refusing the object is left to read_table.
TEST(RestRequest, CompatibilityTablesComeBackInTheFormServed) {
  Harness h;
  h.sign_in();
  const Json object_form = {
      {"product_type", nullptr}, {"build_version", "22A"}, {"write_enabled", false}};
  h.backend.set_compat(object_form);
  EXPECT_EQ(MUST(h.run(rest_json(h.auth(), kCompatPath))), object_form);
  h.backend.set_compat(Json::array());
  EXPECT_EQ(MUST(h.run(rest_json(h.auth(), kCompatPath))), Json::array());
}

// A REST failure reports only the status: the server's "duplicate" is dropped, where auth_post
// would have shown it. The code is NETWORK even when the server did answer.
TEST(RestRequest, FailuresAreNetworkErrors) {
  Harness h;
  h.sign_in();
  h.backend.script("support_requests", {{"status", 409}, {"json", {{"message", "duplicate"}}}});
  EXPECT_EQ(
      h.run(rest_request(h.auth(), http::Method::Post, "support_requests", Json::object())).error(),
      AppError("NETWORK", "Server returned 409 Conflict"));

  h.backend.script("ios_compatibility", {{"status", 404}});
  EXPECT_EQ(h.run(rest_json(h.auth(), kCompatPath)).error(),
            AppError("NETWORK", "Server returned 404 Not Found"));

  h.backend.script("ios_compatibility", {{"drop", true}});
  EXPECT_EQ(h.run(rest_json(h.auth(), kCompatPath)).error(),
            AppError("NETWORK", "Could not reach the server"));
}

// The error is the same as for a dropped connection, so a caller cannot tell a slow server from an
// unreachable one.
TEST(RestRequest, AReplyLaterThanTheTimeoutIsANetworkError) {
  Harness h(Configured::Yes, kShortTimeout);
  h.sign_in();
  h.backend.script("ios_compatibility", {{"hang", true}});
  EXPECT_EQ(h.run(rest_json(h.auth(), kCompatPath)).error(),
            AppError("NETWORK", "Could not reach the server"));
}

// The same 200 reply passes through rest_request untouched and is refused by rest_json. It is
// scripted twice because each call uses up one copy.
TEST(RestRequest, ANonJsonSuccessIsAResponseButNotJson) {
  Harness h;
  h.sign_in();
  h.backend.script("ios_compatibility", {{"body", "not json"}});
  h.backend.script("ios_compatibility", {{"body", "not json"}});
  const http::Response response =
      MUST(h.run(rest_request(h.auth(), http::Method::Get, kCompatPath, std::nullopt)));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "not json");
  EXPECT_EQ(h.run(rest_json(h.auth(), kCompatPath)).error(),
            AppError("NETWORK", "Unreadable server response"));
}

// With no session and an empty keychain there is neither a token to send nor one to renew.
TEST(RestRequest, WithoutASessionAsksForSignInAndSendsNothing) {
  Harness h;
  EXPECT_EQ(h.run(rest_json(h.auth(), kCompatPath)).error(),
            AppError("AUTH_REQUIRED", "Please sign in"));
  EXPECT_TRUE(h.backend.requests().empty());
}

TEST(RestRequest, RefreshesAStaleSessionFirst) {
  Harness h;
  h.sign_in(std::chrono::seconds(30));  // never fresh
  MUST(h.run(rest_json(h.auth(), kCompatPath)));
  // requests() lists both endpoints together in order of arrival, which is what shows that the
  // renewal came before the GET.
  const auto seen = h.backend.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/auth/v1/token?grant_type=refresh_token");
  EXPECT_NE(seen[1].header("Authorization"), "Bearer access-0");  // the renewed token
}

}  // namespace
}  // namespace zpk::auth
