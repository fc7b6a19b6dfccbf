#include <chrono>
#include <string>

#include <asio/experimental/as_tuple.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "device/socket.h"
#include "device/timeout.h"
#include "support/pause.h"
#include "support/run_coroutine.h"

namespace zpk::device {
namespace {

using namespace std::chrono_literals;
using testing::pause;
using testing::run_coroutine;

// A step that owns one end of a socket pair and waits for bytes that never come.
asio::awaitable<DeviceResult<int>> wait_for_silence(UnixSocket socket) {
  ZPK_CO_TRY(const Bytes got, co_await read_exact(socket, 4));
  co_return static_cast<int>(got.size());
}

asio::awaitable<DeviceResult<int>> value_now(int v) { co_return v; }

asio::awaitable<DeviceResult<int>> fails_with(DeviceErrorKind kind) {
  co_return device_fail(kind);
}

asio::awaitable<void> expiry_closes_the_step_connection() {
  UnixSocket mine(co_await asio::this_coro::executor);
  UnixSocket peer(co_await asio::this_coro::executor);
  asio::local::connect_pair(mine, peer);
  const auto r = co_await with_timeout(30ms, wait_for_silence(std::move(mine)));
  EXPECT_EQ(r, Result<int>(std::unexpected(AppError("TIMEOUT", "Timed out waiting for the iPhone"))));
  // The step's end of the pair is gone: the peer reads end of stream.
  const auto after = co_await read_some(peer, 1);
  EXPECT_FALSE(after.has_value());
}

TEST(WithTimeout, AnExpiredStepGivesTimeoutAndItsConnectionIsClosed) {
  run_coroutine(expiry_closes_the_step_connection());
}

asio::awaitable<void> outcomes() {
  EXPECT_EQ(*(co_await with_timeout(10s, value_now(7))), 7);
  EXPECT_EQ((co_await with_timeout(10s, fails_with(DeviceErrorKind::PhoneLocked))).error(),
            AppError("DEVICE_LOCKED", "Unlock the iPhone and try again"));
  EXPECT_EQ((co_await with_timeout(10s, fails_with(DeviceErrorKind::Socket))).error(),
            AppError("DISCONNECTED", "The connection to the iPhone dropped"));
  // A deadline that is already due when the step runs: the step finishes in the same instant
  // and counts as finished.
  EXPECT_EQ(*(co_await with_timeout(0s, value_now(3))), 3);
}

TEST(WithTimeout, ValuesPassAndErrorsAreMapped) { run_coroutine(outcomes()); }

asio::awaitable<void> deadline_starts_with_the_step() {
  auto wrapped = with_timeout(200ms, value_now(5));
  co_await pause(400ms);  // longer than the limit, before the step first runs
  EXPECT_EQ(*(co_await std::move(wrapped)), 5);
}

TEST(WithTimeout, TheDeadlineCountsFromTheFirstRunOfTheStep) {
  run_coroutine(deadline_starts_with_the_step());
}

asio::awaitable<void> caller_cancellation_reaches_the_step() {
  auto ex = co_await asio::this_coro::executor;
  UnixSocket mine(ex), peer(ex);
  asio::local::connect_pair(mine, peer);
  asio::cancellation_signal cancel;
  asio::steady_timer soon(ex, 20ms);
  soon.async_wait([&](std::error_code) { cancel.emit(asio::cancellation_type::terminal); });
  auto [thrown, r] = co_await asio::co_spawn(
      ex, with_timeout(60s, wait_for_silence(std::move(mine))),
      asio::bind_cancellation_slot(cancel.slot(), asio::experimental::as_tuple(asio::use_awaitable)));
  // Ended by the cancellation, long before its own deadline.
  EXPECT_FALSE(!thrown && r.has_value());
  if (!thrown && !r) {
    EXPECT_NE(r.error().code, "TIMEOUT");
  }
  EXPECT_FALSE((co_await read_some(peer, 1)).has_value());
}

TEST(WithTimeout, ACancelledCallerCancelsTheStep) {
  run_coroutine(caller_cancellation_reaches_the_step());
}

}  // namespace
}  // namespace zpk::device
