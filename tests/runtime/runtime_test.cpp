/*
 * Coroutines are spawned on a Runtime from the test thread, which waits for their results on
 * std::promise. deliver awaits chain, chain awaits doubled, and doubled sends a lambda to the
 * blocking pool and compares thread ids. An error result from doubled comes back up the same path
 * to the promise.
 */
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/app_error.h"
#include "runtime/runtime.h"

namespace zpk::runtime {
namespace {

asio::awaitable<Result<int>> doubled(asio::thread_pool& pool, int v) {
  const std::thread::id caller = std::this_thread::get_id();
  const std::thread::id worker =
      co_await run_blocking(pool, [] { return std::this_thread::get_id(); });
  EXPECT_NE(worker, caller);
  if (v < 0) co_return fail("CONFLICT", "negative");
  co_return v * 2;
}

asio::awaitable<Result<int>> chain(asio::thread_pool& pool, int v) {
  // With v = 3, once is 6 and twice is 12; the third call is checked but its value dropped. With v
  // = -1 the first call already fails.
  ZPK_CO_TRY(const int once, co_await doubled(pool, v));
  ZPK_CO_TRY(const int twice, co_await doubled(pool, once));
  ZPK_CO_CHECK(co_await doubled(pool, twice));
  co_return twice;
}

// Coroutines take their inputs as parameters: a capturing lambda coroutine would read its
// captures after the lambda object is gone.
asio::awaitable<void> deliver(asio::thread_pool& pool, int v, std::promise<Result<int>>& out) {
  out.set_value(co_await chain(pool, v));
}

asio::awaitable<void> throws() {
  throw std::runtime_error("boom");
  // Never reached, but it makes the function a coroutine, so the exception arises inside the
  // spawned task and not at the call.
  co_return;
}

asio::awaitable<void> sets(std::promise<int>& out) {
  out.set_value(7);
  co_return;
}

TEST(Runtime, BlockingWorkRunsOffTheWorkersAndErrorsPropagate) {
  Runtime rt(2, 1);
  std::promise<Result<int>> ok, bad;
  spawn(rt, deliver(rt.blocking, 3, ok));
  spawn(rt, deliver(rt.blocking, -1, bad));
  EXPECT_EQ(*ok.get_future().get(), 12);
  EXPECT_EQ(bad.get_future().get().error().code, "CONFLICT");
}

TEST(Runtime, ATaskThatThrowsEndsAloneAndTheOthersGoOn) {
  Runtime rt(1, 1);
  std::promise<int> after;
  spawn(rt, throws());
  spawn(rt, sets(after));
  EXPECT_EQ(after.get_future().get(), 7);
}

}  // namespace
}  // namespace zpk::runtime
