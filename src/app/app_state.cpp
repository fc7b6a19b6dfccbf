#include "app/app_state.h"

#include <utility>

namespace zpk::app {

void PlanStore::clear() {
  std::lock_guard lock(mutex);
  entries.clear();
}

AppState::AppState(asio::thread_pool& blocking, auth::http::Client client, auth::AuthDeps deps)
    : auth(blocking, std::move(client), std::move(deps)) {}

}  // namespace zpk::app
