/*
 * Sets up the account client, filling in the real store and clock where none was given.
 */
#include "auth/auth.h"

#include "auth/secret_service.h"

namespace zpk::auth {

namespace {

std::optional<BackendConfig> configuration([[maybe_unused]] const AuthDeps& deps) {
#ifdef ZPK_TEST_BUILD
  if (deps.backend) return check_backend_config(deps.backend->first, deps.backend->second);
#endif
  return compiled_backend_config();
}

}  // namespace

// Members are initialised in declaration order, so config reads deps before store and now move
// their parts out of it.
Auth::Auth(asio::thread_pool& pool, http::Client http_client, AuthDeps deps)
    : config(configuration(deps)),
      client(std::move(http_client)),
      store(deps.store.read ? std::move(deps.store) : secret_service_store()),
      now(deps.clock ? std::move(deps.clock) : Clock(&std::chrono::steady_clock::now)),
      blocking(pool) {}

}  // namespace zpk::auth
