/*
 * Builds the backend's HTTP requests, runs them away from the calling coroutine's thread and turns
 * the replies into JSON or an AppError. auth_post and rest_send both end in send, which gives the
 * blocking transfer to the blocking pool. rest_request and rest_json are layered on rest_send: the
 * first adds the status check, the second the JSON check. The coroutines hold Auth by reference,
 * so it must outlive them, and its session is read under session_mutex.
 */
#include "auth/requests.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "auth/session.h"
#include "auth/text.h"
#include "runtime/runtime.h"

namespace zpk::auth {

namespace {

struct Phrase {
  std::uint16_t status;
  std::string_view text;
};

// The standard reason phrases (the IANA HTTP status code registry).
constexpr Phrase kPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// The first of `keys` whose value in `body` is a string, or "".
std::string first_string(const Json& body, std::initializer_list<std::string_view> keys) {
  // A body that was unreadable arrives here as null and yields "", so callers need no check of
  // their own.
  if (!body.is_object()) return {};
  // The order of the keys is their priority. With "msg" listed before "error", a body holding both
  // answers "msg"; a key whose value is a number or null is passed over for the next one.
  for (std::string_view key : keys) {
    const auto it = body.find(key);
    if (it != body.end() && it->is_string()) return it->get<std::string>();
  }
  return {};
}

// Joins the parts as they are, adding and escaping nothing: the area brings its own slashes, and
// the path must already be encoded and carry any query string.
std::string endpoint(const BackendConfig& config, std::string_view area, std::string_view path) {
  std::string url = config.base_address;
  url += area;
  url += path;
  return url;
}

// The job captures both arguments by reference. The request is a parameter of this coroutine, so
// it lives in the coroutine's frame, which stays suspended here until the job has finished.
asio::awaitable<std::expected<http::Response, http::TransportError>> send(Auth& auth,
                                                                          http::Request request) {
  co_return co_await runtime::run_blocking(
      auth.blocking, [&auth, &request] { return http::perform(auth.client, request); });
}

}  // namespace

AppError not_configured() {
  return AppError("AUTH_NOT_CONFIGURED", "Sign-in is not configured on this Mac yet");
}

std::string status_text(std::uint16_t status) {
  std::string text = std::to_string(status);
  // A linear search is enough for this short table. Status 404 gives "404 Not Found", while 299
  // has no entry and gives "299".
  const auto it = std::ranges::find(kPhrases, status, &Phrase::status);
  if (it != std::end(kPhrases)) {
    text += ' ';
    text += it->text;
  }
  return text;
}

// Tests the machine-readable code first and falls back to the server's own message, then to the
// status. Status 400 with the message "Invalid login credentials" and no code gives
// INVALID_CREDENTIALS; the same message with status 422 gives AUTH_FAILED with that message as its
// text.
AppError auth_error(std::uint16_t status, const Json& body) {
  // The most descriptive field comes first, so a short identifier in "error" is used only when
  // none of the others holds a string.
  const std::string message = first_string(body, {"error_description", "msg", "message", "error"});
  const std::string code = first_string(body, {"error_code"});
  // The needle is ASCII and no other character lower-cases to "invalid login", so ASCII
  // lower-casing finds it exactly where full Unicode lower-casing does.
  if (code == "invalid_credentials" ||
      (status == 400 && ascii_lower(message).find("invalid login") != std::string::npos)) {
    return AppError("INVALID_CREDENTIALS", "Email or password is incorrect.");
  }
  if (code == "email_not_confirmed") {
    return AppError("EMAIL_NOT_CONFIRMED",
                    "Confirm your email first, using the link we emailed you. Check your spam "
                    "folder too.");
  }
  if (code == "user_already_exists") {
    return AppError("AUTH_FAILED", "An account with this email already exists. Try signing in.");
  }
  if (code == "weak_password") {
    return AppError("AUTH_FAILED", "Choose a stronger password. " + message);
  }
  if (code == "over_request_rate_limit" || code == "over_email_send_rate_limit") {
    return AppError("AUTH_FAILED", "Too many attempts. Wait a minute and try again.");
  }
  if (!message.empty()) return AppError("AUTH_FAILED", message);
  return AppError("AUTH_FAILED",
                  "Sign-in service returned an error (" + status_text(status) + ").");
}

asio::awaitable<Result<Json>> auth_post(Auth& auth, std::string path, Json body,
                                        std::optional<std::string> bearer) {
  // This check comes before the configuration is dereferenced for the address and the key.
  if (!auth.config) co_return std::unexpected(not_configured());
  http::Request request;
  request.method = http::Method::Post;
  request.url = endpoint(*auth.config, "/auth/v1/", path);
  request.headers = {{"apikey", auth.config->publishable_key},
                     {"Content-Type", "application/json"}};
  if (bearer) request.headers.push_back({"Authorization", "Bearer " + *bearer});
  request.body = dump_compact(body);

  const auto response = co_await send(auth, std::move(request));
  if (!response) {
    co_return fail("NETWORK",
                   "Could not reach the sign-in service. Check your internet connection.");
  }
  std::optional<Json> parsed;
  if (response->body) parsed = parse_json(*response->body);
  // A reply without usable JSON becomes null instead of an error, so the status still decides. A
  // 502 with an HTML page reaches auth_error as null and reads "Sign-in service returned an error
  // (502 Bad Gateway).", while a 204 without a body succeeds with null.
  Json reply = parsed ? std::move(*parsed) : Json(nullptr);
  if (!success(response->status)) co_return std::unexpected(auth_error(response->status, reply));
  co_return reply;
}

bool success(std::uint16_t status) {
  return status >= 200 && status <= 299;
}

AppError status_error(std::uint16_t status) {
  return AppError("NETWORK", "Server returned " + status_text(status));
}

// Leaves the status unjudged, so a caller that has to tell a 404 or 409 from other failures can
// use this function instead of rest_request.
asio::awaitable<Result<http::Response>> rest_send(Auth& auth, http::Method method,
                                                  std::string path, std::optional<Json> body) {
  ZPK_CO_CHECK(co_await require_session(auth));
  std::string access_token;
  {
    // The token is copied inside this block so that the lock is gone before the next co_await. A
    // mutex held across a suspension would block other threads for the whole transfer and might be
    // unlocked on a different thread.
    std::lock_guard lock(auth.session_mutex);
    // The session can be cleared by another thread after require_session has succeeded and before
    // the lock is taken, so it is tested again here.
    if (!auth.session) co_return fail("AUTH_REQUIRED", "Please sign in");
    access_token = auth.session->access_token;
  }
  http::Request request;
  request.method = method;
  request.url = endpoint(*auth.config, "/rest/v1/", path);
  request.headers = {{"apikey", auth.config->publishable_key},
                     {"Authorization", "Bearer " + access_token}};
  if (body) {
    request.headers.push_back({"Prefer", "return=minimal"});
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = dump_compact(*body);
  }

  auto response = co_await send(auth, std::move(request));
  if (!response) co_return fail("NETWORK", "Could not reach the server");
  co_return std::move(*response);
}

asio::awaitable<Result<http::Response>> rest_request(Auth& auth, http::Method method,
                                                     std::string path, std::optional<Json> body) {
  ZPK_CO_TRY(http::Response response,
             co_await rest_send(auth, method, std::move(path), std::move(body)));
  // The reply body is dropped on this path; the error carries only the status and its phrase.
  if (!success(response.status)) co_return fail(status_error(response.status));
  co_return std::move(response);
}

asio::awaitable<Result<Json>> rest_json(Auth& auth, std::string path) {
  ZPK_CO_TRY(const http::Response response,
             co_await rest_request(auth, http::Method::Get, std::move(path), std::nullopt));
  std::optional<Json> parsed;
  if (response.body) parsed = parse_json(*response.body);
  // Unlike auth_post, a missing or malformed body is an error here even with a 2xx status, since
  // the caller asked for data. The JSON text "null" parses and is therefore a valid answer.
  if (!parsed) co_return fail("NETWORK", "Unreadable server response");
  co_return std::move(*parsed);
}

}  // namespace zpk::auth
