// The one managed state of the application, shared by every command: the account client, the
// cached compatibility table and the store of prepared plans waiting for their commit.
#pragma once

#include <asio/thread_pool.hpp>

#include "app/plan_store.h"
#include "auth/auth.h"
#include "compat/compat.h"
#include "device/lock.h"

namespace zpk::app {

struct AppState {
  // Builds the one Auth (no credential-store or network access), an empty compatibility cache
  // and an empty plan store.
  AppState(asio::thread_pool& blocking, auth::http::Client client, auth::AuthDeps deps = {});
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  auth::Auth auth;
  compat::CompatCache compat;
  PlanStore plans;
  // The icon cache's writes take turns on it (IconContext::writes).
  device::DeviceLock icon_writes;
};

}  // namespace zpk::app
