#include "app/device_commands.h"

#include "app/app_state.h"
#include "auth/session.h"
#include "snapshot/snapshot_store.h"

namespace zpk::app {

asio::awaitable<Result<Json>> device_snapshots(AppState& state, std::string device_ref) {
  ZPK_CO_CHECK(co_await auth::require_session(state.auth));
  co_return snapshot::list(device_ref);
}

}  // namespace zpk::app
