/*
 * Passes the constructor's arguments to the account client; the other members are
 * default-constructed.
 */
#include "app/app_state.h"

#include <utility>

namespace zpk::app {

AppState::AppState(asio::thread_pool& blocking, auth::http::Client client, auth::AuthDeps deps)
    : auth(blocking, std::move(client), std::move(deps)) {}

}  // namespace zpk::app
