// A one-permit asynchronous semaphore for Asio coroutines.
//
//   PermitGate::Permit permit = co_await gate.acquire();   // waits while another holds it
//
// The permit is released when the Permit object goes away, on every way out of the holder's
// scope. Waiters are served in the order in which they asked, each resumed on its own executor.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace zpk::auth {

class PermitGate {
 public:
  class Permit {
   public:
    Permit() = default;
    explicit Permit(PermitGate* gate) : gate_(gate) {}
    Permit(Permit&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Permit& operator=(Permit&& other) noexcept {
      if (this != &other) {
        reset();
        gate_ = std::exchange(other.gate_, nullptr);
      }
      return *this;
    }
    ~Permit() { reset(); }
    void reset() {
      if (gate_ != nullptr) std::exchange(gate_, nullptr)->release();
    }
    bool held() const { return gate_ != nullptr; }

   private:
    PermitGate* gate_ = nullptr;
  };

  PermitGate() = default;
  PermitGate(const PermitGate&) = delete;
  PermitGate& operator=(const PermitGate&) = delete;

  asio::awaitable<Permit> acquire();

 private:
  void release();

  std::mutex mutex_;
  bool taken_ = false;
  // Each waiter is resumed with the permit handed over to it.
  std::deque<std::move_only_function<void(Permit)>> waiters_;
};

inline asio::awaitable<PermitGate::Permit> PermitGate::acquire() {
  return asio::async_initiate<const asio::use_awaitable_t<>, void(Permit)>(
      [this](auto handler) {
        std::unique_lock lock(mutex_);
        if (!taken_) {
          taken_ = true;
          lock.unlock();
          auto executor = asio::get_associated_executor(handler);
          asio::post(executor, [h = std::move(handler), p = Permit(this)]() mutable {
            std::move(h)(std::move(p));
          });
          return;
        }
        waiters_.emplace_back([h = std::move(handler)](Permit p) mutable {
          auto executor = asio::get_associated_executor(h);
          asio::post(executor, [h = std::move(h), p = std::move(p)]() mutable {
            std::move(h)(std::move(p));
          });
        });
      },
      asio::use_awaitable);
}

inline void PermitGate::release() {
  std::unique_lock lock(mutex_);
  if (waiters_.empty()) {
    taken_ = false;
    return;
  }
  auto next = std::move(waiters_.front());
  waiters_.pop_front();
  lock.unlock();
  next(Permit(this));  // the permit passes straight to the next waiter
}

}  // namespace zpk::auth
