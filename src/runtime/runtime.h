// The asynchronous runtime: one io_context served by one worker thread per processor, and a
// separate pool for blocking work (file writes, keychain calls), so that blocking never stalls
// the workers that serve the phone and the commands.
#pragma once

#include <chrono>
#include <exception>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace zpk::runtime {

struct Runtime {
  // workers == 0: one worker thread per processor.
  explicit Runtime(unsigned workers = 0, unsigned blocking_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context io;
  asio::thread_pool blocking;

 private:
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

// Starts a detached task on the workers. An exception that escapes the task ends that task
// only; the process goes on.
void spawn(Runtime& rt, asio::awaitable<void> task);

// Waits on a timer of the calling task's executor; no thread is held while it waits.
asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration wait);

// Runs fn() on the blocking pool and resumes the caller on its own executor with the result.
// An exception thrown by fn is rethrown in the caller.
template <class F>
asio::awaitable<std::invoke_result_t<F>> run_blocking(asio::thread_pool& pool, F fn) {
  using R = std::invoke_result_t<F>;
  co_return co_await asio::co_spawn(
      pool.get_executor(), [f = std::move(fn)]() mutable -> asio::awaitable<R> { co_return f(); },
      asio::use_awaitable);
}

}  // namespace zpk::runtime
