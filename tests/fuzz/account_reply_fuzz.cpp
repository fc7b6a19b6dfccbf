// libFuzzer target of the readers of the account backend's replies: the input is an HTTP status
// (two bytes, big-endian) and the reply body. The body is read as the auth requests read it; a
// success is read as a token reply, anything else is mapped to the error the user is shown,
// which is then answered to the page as the shell answers. Beyond never crashing: a token reply
// carries the texts the body holds, and every error has a code and a message and reaches the
// page intact.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "auth/requests.h"
#include "auth/session.h"
#include "core/json.h"
#include "shell/bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zpk;
  if (size < 2) return 0;
  const auto status = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
  const std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);
  const auto parsed = parse_json(body);
  const Json reply = parsed ? *parsed : Json(nullptr);

  if (auth::success(status)) {
    if (const auto tokens = auth::read_token_response(reply)) {
      if (tokens->access_token != json_text(reply, "access_token") ||
          tokens->refresh_token != json_text(reply, "refresh_token")) {
        std::abort();
      }
      (void)dump_compact(auth::to_json(auth::AuthStatus{
          .configured = true, .signed_in = true, .email = tokens->email}));
    }
    return 0;
  }
  const AppError error = auth::auth_error(status, reply);
  if (error.code.empty() || error.message.empty()) std::abort();
  const auto envelope = parse_json(shell::reply_envelope(error));
  if (!envelope || !envelope->contains("error")) std::abort();
  const Json& sent = (*envelope)["error"];
  if (json_text(sent, "code") != error.code || json_text(sent, "message") != error.message) {
    std::abort();
  }
  return 0;
}
