#include "device/lock.h"

#include <asio/async_result.hpp>
#include <asio/associated_executor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace zpk::device {

DeviceLock& DEVICE_LOCK = *new DeviceLock();

namespace {

using detail::LockWaiter;

AppError busy() {
  return AppError("BUSY", "The iPhone is busy with another task. Try again in a moment.");
}

// Completes the waiter (already off the queue; the lock mutex is held by the caller, so no
// non-empty guard may be destroyed here): resumes it on its own executor when it has suspended,
// otherwise leaves the grant for it to find when it suspends. An empty guard means "gave up".
void finish(LockWaiter& w, DeviceLockGuard grant) {
  w.done = true;
  if (w.resume) {
    auto resume = std::exchange(w.resume, nullptr);
    resume(std::move(grant));
  } else {
    w.grant = std::move(grant);
  }
}

// Gives up a waiter whose time ran out, unless it was granted the permit in the meantime.
void expire(DeviceLock& lock, const std::shared_ptr<LockWaiter>& w) {
  const std::scoped_lock l(lock.mutex);
  if (w->done) return;
  std::erase(lock.queue, w);
  finish(*w, DeviceLockGuard());
}

// Suspends until the waiter is granted (a holding guard) or gives up (an empty guard).
template <class Token>
auto async_wait_turn(DeviceLock& lock, std::shared_ptr<LockWaiter> w, Token&& token) {
  return asio::async_initiate<Token, void(DeviceLockGuard)>(
      [](auto handler, DeviceLock* lock, std::shared_ptr<LockWaiter> w) {
        auto ex = asio::get_associated_executor(handler);
        auto resume = [h = std::move(handler), ex](DeviceLockGuard grant) mutable {
          asio::post(ex, [h = std::move(h), g = std::move(grant)]() mutable {
            std::move(h)(std::move(g));
          });
        };
        const std::scoped_lock l(lock->mutex);
        if (w->done) {
          resume(std::move(w->grant));
        } else {
          w->resume = std::move(resume);
        }
      },
      token, &lock, std::move(w));
}

}  // namespace

bool DeviceLock::held() const {
  const std::scoped_lock l(mutex);
  return taken;
}

std::size_t DeviceLock::waiting() const {
  const std::scoped_lock l(mutex);
  return queue.size();
}

DeviceLockGuard& DeviceLockGuard::operator=(DeviceLockGuard&& other) noexcept {
  if (this != &other) {
    release();
    lock_ = std::exchange(other.lock_, nullptr);
  }
  return *this;
}

void DeviceLockGuard::release() {
  DeviceLock* lock = std::exchange(lock_, nullptr);
  if (!lock) return;
  const std::scoped_lock l(lock->mutex);
  if (lock->queue.empty()) {
    lock->taken = false;
    return;
  }
  // The permit passes straight to the first waiter; `taken` stays true.
  auto next = std::move(lock->queue.front());
  lock->queue.pop_front();
  finish(*next, DeviceLockGuard(lock));
}

asio::awaitable<Result<DeviceLockGuard>> lock_device(DeviceLock& lock,
                                                     std::chrono::milliseconds wait) {
  auto w = std::make_shared<LockWaiter>();
  {
    const std::scoped_lock l(lock.mutex);
    if (!lock.taken && lock.queue.empty()) {
      lock.taken = true;
      co_return DeviceLockGuard(&lock);
    }
    lock.queue.push_back(w);
  }
  asio::steady_timer timer(co_await asio::this_coro::executor, wait);
  // The timer's handler never touches the timer, so the frame may cancel and destroy it while
  // the handler runs elsewhere.
  timer.async_wait([&lock, w](const std::error_code& ec) {
    if (!ec) expire(lock, w);
  });
  DeviceLockGuard grant = co_await async_wait_turn(lock, w, asio::use_awaitable);
  timer.cancel();
  if (!grant.holds()) co_return std::unexpected(busy());
  co_return grant;
}

std::optional<DeviceLockGuard> try_lock_device(DeviceLock& lock) {
  const std::scoped_lock l(lock.mutex);
  if (lock.taken || !lock.queue.empty()) return std::nullopt;
  lock.taken = true;
  return DeviceLockGuard(&lock);
}

}  // namespace zpk::device
