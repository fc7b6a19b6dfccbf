// with_timeout: the deadline around one device step.
//
// The deadline is set when the step first runs (not when the wrapper is made). The step runs
// on a strand of its own together with the deadline's timer, so the two never race on a
// thread: when the deadline passes first, the step is cancelled (its pending socket operation
// completes with an error, a later co_await of a nested coroutine throws) and unwinds, which
// destroys every connection the step owns, and the result is "TIMEOUT" "Timed out waiting for
// the iPhone". A step that finishes with a value at the moment of its deadline, before the
// cancellation reached it, counts as finished. A step that fails yields map_err of its error.
//
// A cancellation of the caller (an enclosing with_timeout) is passed on to the step.
// Preconditions: the step must be cancellable at every suspension point (socket operations,
// nested with_timeout); waiting for DEVICE_LOCK or for the blocking pool is not, and never runs
// inside a step.
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <type_traits>

#include <asio/experimental/as_tuple.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/app_error.h"
#include "device/error.h"

namespace zpk::device {

using Duration = std::chrono::steady_clock::duration;

namespace detail {

struct Race {
  asio::cancellation_signal cancel;
  bool expired = false;   // the deadline passed before the step finished
  bool finished = false;  // the step is over: nothing may be signalled to it any more
};

// co_spawn needs a default-constructible result.
template <class T>
asio::awaitable<std::optional<DeviceResult<T>>> optional_result(
    asio::awaitable<DeviceResult<T>> step) {
  co_return co_await std::move(step);
}

// Runs on a strand: the step, the timer's handler and this frame are never on two threads.
// The result is always engaged (optional only because co_spawn needs a default value).
template <class T>
asio::awaitable<std::optional<Result<T>>> race(Duration limit, asio::awaitable<DeviceResult<T>> step) {
  const auto ex = co_await asio::this_coro::executor;
  auto race = std::make_shared<Race>();

  asio::steady_timer timer(ex, limit);
  timer.async_wait([race](const std::error_code& ec) {
    if (ec || race->finished) return;
    race->expired = true;
    race->cancel.emit(asio::cancellation_type::terminal);
  });
  // Forward a cancellation of this task (when it can be cancelled at all) to the step.
  asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  asio::cancellation_slot own = state.slot();
  if (own.is_connected()) {
    own.assign([race](asio::cancellation_type type) {
      if (!race->finished) race->cancel.emit(type);
    });
  }

  auto [thrown, result] = co_await asio::co_spawn(
      ex, optional_result(std::move(step)),
      asio::bind_cancellation_slot(race->cancel.slot(), asio::experimental::as_tuple(asio::use_awaitable)));
  race->finished = true;
  if (own.is_connected()) own.clear();
  timer.cancel();

  if (result && result->has_value()) {
    if constexpr (std::is_void_v<T>) {
      co_return Result<void>{};
    } else {
      co_return Result<T>(std::move(**result));
    }
  }
  if (race->expired) co_return Result<T>(std::unexpected(timeout_error()));
  if (thrown) std::rethrow_exception(thrown);
  co_return Result<T>(std::unexpected(map_err(result->error())));
}

}  // namespace detail

template <class T>
asio::awaitable<Result<T>> with_timeout(Duration limit, asio::awaitable<DeviceResult<T>> step) {
  const auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto result = co_await asio::co_spawn(strand, detail::race(limit, std::move(step)),
                                       asio::use_awaitable);
  co_return std::move(*result);
}

}  // namespace zpk::device
