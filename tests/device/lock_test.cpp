#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "device/lock.h"
#include "runtime/runtime.h"
#include "support/pause.h"

namespace zpk::device {
namespace {

using namespace std::chrono_literals;
using testing::pause;

// Waits until `ready` holds; polls, so the test never depends on how fast anything runs.
template <class F>
asio::awaitable<void> until(F ready) {
  while (!ready()) co_await pause(1ms);
}

struct Log {
  std::vector<std::string> events;
};

// Takes the lock, notes the outcome and frees the lock at once.
asio::awaitable<void> take_and_note(DeviceLock& lock, std::chrono::milliseconds wait,
                                    std::string name, Log& log) {
  auto guard = co_await lock_device(lock, wait);
  if (guard) {
    EXPECT_TRUE(lock.held());
    log.events.push_back(name + " got it");
  } else {
    EXPECT_EQ(guard.error().code, "BUSY");
    EXPECT_EQ(guard.error().message,
              "The iPhone is busy with another task. Try again in a moment.");
    log.events.push_back(name + " busy");
  }
}

asio::awaitable<void> three_waiters(DeviceLock& lock, Log& log) {
  auto first = co_await lock_device(lock, 1s);
  EXPECT_TRUE(first.has_value());
  auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(ex, take_and_note(lock, 1h, "A", log), asio::detached);
  co_await until([&] { return lock.waiting() == 1; });
  asio::co_spawn(ex, take_and_note(lock, 20ms, "B", log), asio::detached);
  co_await until([&] { return lock.waiting() == 2; });
  asio::co_spawn(ex, take_and_note(lock, 1h, "C", log), asio::detached);
  co_await until([&] { return lock.waiting() == 3; });

  // B gives up while the first holder still has the lock; A and C keep their places.
  co_await until([&] { return !log.events.empty(); });
  EXPECT_EQ(log.events, std::vector<std::string>{"B busy"});
  EXPECT_EQ(lock.waiting(), 2u);

  first->release();
  co_await until([&] { return log.events.size() == 3 && !lock.held(); });
}

TEST(DeviceLock, WaitersAreServedInOrderAndOneThatTimesOutNeverHoldsIt) {
  DeviceLock lock;
  Log log;
  asio::io_context io;
  asio::co_spawn(io, three_waiters(lock, log), asio::detached);
  io.run();
  EXPECT_EQ(log.events, (std::vector<std::string>{"B busy", "A got it", "C got it"}));
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(lock.waiting(), 0u);
}

TEST(DeviceLock, TryLockFailsWhileHeldOrWaitedFor) {
  DeviceLock lock;
  auto guard = try_lock_device(lock);
  ASSERT_TRUE(guard.has_value());
  EXPECT_FALSE(try_lock_device(lock).has_value());
  guard->release();
  EXPECT_FALSE(lock.held());
  EXPECT_TRUE(try_lock_device(lock).has_value());
  EXPECT_FALSE(lock.held());  // the temporary guard freed it again
}

asio::awaitable<void> hold_forever(DeviceLock& lock, bool& got) {
  auto guard = co_await lock_device(lock, 1s);
  got = guard.has_value();
  co_await pause(24h);
}

TEST(DeviceLock, AGuardInADestroyedCoroutineFrameFreesTheLock) {
  DeviceLock lock;
  bool got = false;
  {
    asio::io_context io;
    asio::co_spawn(io, hold_forever(lock, got), asio::detached);
    while (!got) io.run_one();  // the frame takes the lock, then sleeps for a day
    EXPECT_TRUE(got);
    EXPECT_TRUE(lock.held());
  }  // destroying the io_context destroys the suspended frame and its guard
  EXPECT_FALSE(lock.held());
}

asio::awaitable<void> wait_for_it(DeviceLock& lock, bool& got) {
  got = (co_await lock_device(lock, 1h)).has_value();
}

TEST(DeviceLock, APermitHandedToATaskThatNeverResumesIsFreedWithIt) {
  DeviceLock lock;
  auto holder = try_lock_device(lock);
  bool got = false;
  {
    asio::io_context io;
    asio::co_spawn(io, wait_for_it(lock, got), asio::detached);
    while (lock.waiting() == 0) io.run_one();
    holder->release();  // the permit is on its way to the waiter, whose loop never runs again
    EXPECT_TRUE(lock.held());
  }
  EXPECT_FALSE(got);
  EXPECT_FALSE(lock.held());
}

// `inside` and `most` are only touched while holding the lock.
asio::awaitable<void> count_turns(DeviceLock& lock, int& inside, int& most,
                                  std::atomic<int>& done) {
  for (int i = 0; i < 20; ++i) {
    auto guard = co_await lock_device(lock, 1h);
    EXPECT_TRUE(guard.has_value());
    most = std::max(most, ++inside);
    co_await pause(0ms);
    --inside;
  }
  ++done;
}

TEST(DeviceLock, ManyTasksOnManyThreadsNeverHoldItTogether) {
  DeviceLock lock;
  int inside = 0, most = 0;
  std::atomic<int> done = 0;
  {
    runtime::Runtime rt(4, 1);
    for (int t = 0; t < 8; ++t) runtime::spawn(rt, count_turns(lock, inside, most, done));
    while (done < 8) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(most, 1);
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace zpk::device
