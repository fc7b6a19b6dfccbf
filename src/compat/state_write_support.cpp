/*
 * Binds the general write_support to AppState; deps lives in this coroutine's frame, so both
 * functions outlast the awaited call, and state must too.
 */
#include "compat/state_write_support.h"

#include <string>

#include "app/app_state.h"
#include "auth/requests.h"

namespace zpk::compat {

asio::awaitable<WriteSupport> write_support(app::AppState& state, const Json& probe) {
  const CompatDeps deps{
      .fetch = [&state] { return auth::rest_json(state.auth, std::string(kTablePath)); },
      .now = [] { return std::chrono::steady_clock::now(); },
  };
  co_return co_await write_support(state.compat, deps, probe);
}

}  // namespace zpk::compat
