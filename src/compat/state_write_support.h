// The compatibility decision with the application's own state: the table is fetched with the
// signed-in account's REST helper and cached in AppState, timed by the steady clock.
#pragma once

#include <asio/awaitable.hpp>

#include "compat/compat.h"
#include "core/json.h"

namespace zpk::app {
struct AppState;
}

namespace zpk::compat {

asio::awaitable<WriteSupport> write_support(app::AppState& state, const Json& probe);

}  // namespace zpk::compat
