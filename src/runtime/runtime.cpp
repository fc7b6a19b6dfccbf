#include "runtime/runtime.h"

#include <algorithm>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

namespace zpk::runtime {

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : blocking(std::max(1u, blocking_threads)), guard_(asio::make_work_guard(io)) {
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    threads_.emplace_back([this] {
      for (;;) {
        try {
          io.run();
          return;
        } catch (...) {
          // A handler threw past its task; keep serving the others.
        }
      }
    });
  }
}

Runtime::~Runtime() {
  guard_.reset();
  io.stop();
  for (auto& t : threads_) t.join();
  blocking.stop();
  blocking.join();
}

void spawn(Runtime& rt, asio::awaitable<void> task) {
  asio::co_spawn(rt.io, std::move(task), [](std::exception_ptr) {
    // The task ended by an exception: that task only is over.
  });
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration wait) {
  asio::steady_timer timer(co_await asio::this_coro::executor, wait);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace zpk::runtime
