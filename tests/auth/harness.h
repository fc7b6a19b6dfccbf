// What the account tests share: an AppState whose Auth talks to a fake backend of its own,
// keeps its secrets in memory and reads a clock the test moves.
#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "app/app_state.h"
#include "auth/auth.h"
#include "auth/keychain.h"
#include "auth/session.h"
#include "runtime/runtime.h"
#include "support/fake_backend.h"
#include "support/memory_keychain.h"

namespace zpk::auth {

struct TestClock {
  using TimePoint = std::chrono::steady_clock::time_point;
  std::shared_ptr<std::atomic<TimePoint::rep>> ticks =
      std::make_shared<std::atomic<TimePoint::rep>>(
          std::chrono::duration_cast<TimePoint::duration>(std::chrono::hours(1000)).count());

  Clock clock() const {
    return [t = ticks] { return TimePoint(TimePoint::duration(t->load())); };
  }
  TimePoint now() const { return clock()(); }
  void advance(std::chrono::seconds by) {
    ticks->fetch_add(std::chrono::duration_cast<TimePoint::duration>(by).count());
  }
};

enum class Configured { Yes, No };

struct Harness {
  explicit Harness(Configured configured = Configured::Yes,
                   std::chrono::milliseconds timeout = http::kRequestTimeout)
      : state(blocking, http::make_client(backend.client_options(timeout)).value(),
              deps(configured)) {}
  ~Harness() { blocking.join(); }

  AuthDeps deps(Configured configured) {
    AuthDeps d;
    d.store = testing::memory_store(keychain);
    d.clock = clock.clock();
    if (configured == Configured::Yes) {
      d.backend = {backend.base_address(), std::string(testing::FakeBackend::kKey)};
    } else {
      d.backend = {"", ""};
    }
    return d;
  }

  Auth& auth() { return state.auth; }

  // Runs a coroutine on the runtime and waits for its result.
  template <class T>
  T run(asio::awaitable<T> task) {
    return asio::co_spawn(rt.io, std::move(task), asio::use_future).get();
  }
  template <class T>
  std::future<T> start(asio::awaitable<T> task) {
    return asio::co_spawn(rt.io, std::move(task), asio::use_future);
  }

  // Installs a session with the access token "access-0", whose tokens the backend honours and
  // whose refresh token the keychain holds.
  void sign_in(std::chrono::seconds lifetime = std::chrono::hours(1),
               std::string refresh = "refresh-0", std::string email = "user@example.com") {
    backend.add_refresh_token(refresh, email);
    backend.add_access_token("access-0", email);
    install_tokens({"access-0", refresh, static_cast<std::uint64_t>(lifetime.count()), email});
  }

  // Installs a session from a token reply as a sign-in with no sign-out about would.
  void install_tokens(TokenResponse tokens) {
    run(install(auth(), std::move(tokens), watch_sign_outs(auth())));
  }

  std::optional<std::string> stored_refresh() { return keychain->get(kService, kRefreshAccount); }

  // Members in this order: the state outlives the runtime that may still hold its tasks, and
  // the blocking pool is joined before either goes.
  testing::FakeBackend backend;
  std::shared_ptr<testing::MemoryKeychain> keychain = std::make_shared<testing::MemoryKeychain>();
  TestClock clock;
  asio::thread_pool blocking{4};
  app::AppState state;
  runtime::Runtime rt{2, 1};
};

}  // namespace zpk::auth
