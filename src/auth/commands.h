// The account commands of the front end. Each body is a coroutine run as a task of its own on
// the runtime; the dispatcher reads the arguments ("email", "password", "remember") and passes
// them typed. The replies are JSON values whose records keep their fixed field order.
#pragma once

#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/app_error.h"

namespace zpk::app {
struct AppState;
}

namespace zpk::auth {

using Reply = nlohmann::ordered_json;

// The account state; when configured and signed out, first tries to restore the session from the
// stored refresh token (its failure is not reported). Never fails.
asio::awaitable<Result<Reply>> auth_state(app::AppState& state);

// {"confirmationRequired": bool}: false when the reply signed the new user in at once.
asio::awaitable<Result<Reply>> auth_sign_up(app::AppState& state, std::string email,
                                            std::string password);

// Signs in and answers the account state. An empty password takes the saved login's password
// when its e-mail matches (ASCII letter case ignored); "remember" then saves or deletes the login.
asio::awaitable<Result<Reply>> auth_sign_in(app::AppState& state, std::string email,
                                            std::string password, bool remember);

// Empties the plan store, ends the session, tells the backend, deletes the stored refresh token
// and answers the (signed-out) account state. Never fails.
asio::awaitable<Result<Reply>> auth_sign_out(app::AppState& state);

// null on success.
asio::awaitable<Result<Reply>> auth_resend_confirmation(app::AppState& state, std::string email);
asio::awaitable<Result<Reply>> auth_request_password_reset(app::AppState& state, std::string email);

// The saved e-mail, or null. Synchronous (the dispatcher serves it on the main thread); blocks
// for one bounded credential-store read; never fails. The saved password never leaves here.
Reply auth_saved_login(app::AppState& state);

}  // namespace zpk::auth
