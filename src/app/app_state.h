// The one managed state of the application, shared by every command: the account client, the
// cached compatibility table and the store of prepared plans waiting for their commit.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include <asio/thread_pool.hpp>

#include "auth/auth.h"
#include "compat/compat.h"

namespace zpk::app {

// One prepared plan, named by its single-use token. The plan commands fill it.
struct PlanEntry {};

// Plan token text -> entry, behind a mutex of its own that is held for one map operation only.
struct PlanStore {
  std::mutex mutex;
  std::map<std::string, PlanEntry> entries;

  // Drops every entry: each pending preview is gone once this returns.
  void clear();
};

struct AppState {
  // Builds the one Auth (no credential-store or network access), an empty compatibility cache
  // and an empty plan store.
  AppState(asio::thread_pool& blocking, auth::http::Client client, auth::AuthDeps deps = {});
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  auth::Auth auth;
  compat::CompatCache compat;
  PlanStore plans;
};

}  // namespace zpk::app
