// One file-system call run on the blocking pool, with "the pool could not finish it" folded into
// failure: a step whose task threw or was dropped counts as failed, like a refused call.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

#include "runtime/runtime.h"
#include "snapshot/posix_files.h"

namespace zpk::snapshot {

// nullopt when the task did not finish; otherwise what fn returned.
template <class F>
asio::awaitable<std::optional<std::invoke_result_t<F>>> on_pool(asio::thread_pool& pool, F fn) {
  std::optional<std::invoke_result_t<F>> out;
  try {
    out.emplace(co_await runtime::run_blocking(pool, std::move(fn)));
  } catch (...) {
    out.reset();
  }
  co_return out;
}

template <class T>
bool succeeded(const std::optional<posix::SysResult<T>>& step) {
  return step.has_value() && step->has_value();
}

}  // namespace zpk::snapshot
