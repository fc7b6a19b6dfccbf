// DEVICE_LOCK: the one process-wide lock around all traffic with the phone.
//
// An asynchronous lock with one permit: a task that waits for it suspends without holding a
// worker thread, and waiters are granted the permit in the order in which they started waiting.
// A waiter whose time runs out leaves the queue and never holds the permit. The permit is held
// by a DeviceLockGuard and freed when the guard is destroyed, whatever way its holder ends (a
// coroutine frame destroyed while suspended included). The lock is not re-entrant: a task that
// holds the guard must never wait for the lock again.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "device/pairing_cache.h"

namespace zpk::device {

struct DeviceLock;

// The held permit. Movable, not copyable; an empty (moved-from) guard holds nothing.
class DeviceLockGuard {
 public:
  DeviceLockGuard() = default;
  explicit DeviceLockGuard(DeviceLock* lock) : lock_(lock) {}
  DeviceLockGuard(DeviceLockGuard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
  DeviceLockGuard& operator=(DeviceLockGuard&& other) noexcept;
  DeviceLockGuard(const DeviceLockGuard&) = delete;
  DeviceLockGuard& operator=(const DeviceLockGuard&) = delete;
  ~DeviceLockGuard() { release(); }

  bool holds() const { return lock_ != nullptr; }
  // Frees the permit now (the next waiter gets it); afterwards the guard holds nothing.
  void release();

 private:
  DeviceLock* lock_ = nullptr;
};

namespace detail {
// A queued task. The permit travels to it as a guard inside the completion handler, so that a
// handler destroyed before it runs (its task abandoned) frees the permit again.
struct LockWaiter {
  bool done = false;      // granted or given up; no longer in the queue
  DeviceLockGuard grant;  // the permit, when granted before the task suspended
  std::move_only_function<void(DeviceLockGuard)> resume;  // set once the task has suspended
};
}  // namespace detail

struct DeviceLock {
  DeviceLock() = default;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

  // For tests and diagnostics: whether the permit is taken, and how many tasks wait for it.
  bool held() const;
  std::size_t waiting() const;

  // Internal state; guarded by `mutex`, which is only ever held for a few instructions.
  mutable std::mutex mutex;
  bool taken = false;
  std::deque<std::shared_ptr<detail::LockWaiter>> queue;

  // What the link keeps between the operations this lock serialises (guarded on its own; only
  // DEVICE_LOCK's is used, by load_pairing_record).
  PairingCache pairing;
};

// The process-wide instance, created free at start-up and never destroyed.
extern DeviceLock& DEVICE_LOCK;

inline constexpr std::chrono::seconds kLockWait{120};

// Waits for the permit at most `wait`; then fails with "BUSY" "The iPhone is busy with another
// task. Try again in a moment.". The default lock is DEVICE_LOCK; tests pass their own lock and a
// short wait.
asio::awaitable<Result<DeviceLockGuard>> lock_device(DeviceLock& lock = DEVICE_LOCK,
                                                     std::chrono::milliseconds wait = kLockWait);

// One attempt without waiting: the guard when the permit was free, otherwise nothing. A waiter
// already queued keeps its place: the attempt fails while anyone waits.
std::optional<DeviceLockGuard> try_lock_device(DeviceLock& lock = DEVICE_LOCK);

}  // namespace zpk::device
