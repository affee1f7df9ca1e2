/*
 * Checks AsyncLock. Coroutines wait for it with a time limit through lock_for, and plain threads
 * try it through try_lock. Both hand out a movable Guard whose end releases the lock. Waiters are
 * served in arrival order, each keeping the lock until its guard ends. A waiter whose limit
 * expires or whose wait is cancelled leaves the queue without ever holding the lock.
 * Single-threaded io_contexts driven step by step control the ordering, and two thread pools plus
 * plain threads test contention.
 */
#include "common/async_lock.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zavo_crm_lib {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

// Runs a single-threaded context until nothing is ready, so spawned coroutines have queued.
void settle(asio::io_context& io) {
  // A context that ran out of work stays stopped until restarted, and poll runs only ready
  // handlers, so pending timers are not waited for.
  io.restart();
  io.poll();
}

// Moving a guard transfers the release duty, so resetting the moved-from optional keeps the lock
// held until the new guard leaves its scope.
TEST(AsyncLockTest, TryLockTakesOnlyAFreeLockAndGuardReleasesIt) {
  AsyncLock lock;
  auto first = lock.try_lock();
  ASSERT_TRUE(first);
  EXPECT_FALSE(lock.try_lock());
  {
    AsyncLock::Guard moved = std::move(*first);
    first.reset();  // the moved-from guard must not release
    EXPECT_FALSE(lock.try_lock());
  }
  EXPECT_TRUE(lock.try_lock());
}

// Arrival order is a, short, b, c. short's 20 ms limit expires while the lock is still held,
// giving "short-". Releasing the holder then grants a, which keeps the lock across a post, then b,
// then c. Each "+" therefore follows the previous "done", and short never appears again.
TEST(AsyncLockTest, WaitersAreServedInArrivalOrderAndTimedOutOnesLeaveNoTrace) {
  asio::io_context io;
  AsyncLock lock;
  auto holder = lock.try_lock();
  ASSERT_TRUE(holder);

  std::vector<std::string> order;
  auto waiter = [&](std::string name, std::chrono::milliseconds limit) -> asio::awaitable<void> {
    auto g = co_await lock.lock_for(limit);
    // "+" marks a granted lock and "-" a wait that ran out.
    order.push_back(name + (g ? "+" : "-"));
    if (g) {
      // Keep the lock across a suspension, so the next waiter cannot overtake.
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      order.push_back(name + " done");
    }
  };
  // The spawn order sets the order in which the waiters queue.
  asio::co_spawn(io, waiter("a", 10s), asio::detached);
  asio::co_spawn(io, waiter("short", 20ms), asio::detached);
  asio::co_spawn(io, waiter("b", 10s), asio::detached);
  asio::co_spawn(io, waiter("c", 10s), asio::detached);
  settle(io);
  // After settling, all four waiters are queued, and none can finish while the holder is alive.
  ASSERT_TRUE(order.empty());

  // Let the short waiter time out while the lock is still held.
  io.restart();
  while (order.empty()) io.run_one();
  EXPECT_EQ(order, (std::vector<std::string>{"short-"}));

  holder.reset();
  io.restart();
  io.run();
  EXPECT_EQ(order, (std::vector<std::string>{"short-", "a+", "a done", "b+", "b done", "c+", "c done"}));
  EXPECT_TRUE(lock.try_lock()) << "the lock must be free once every holder has finished";
}

// The || operator cancels whichever operation loses. Here the timer wins (index 1), so the
// cancelled lock_for must drop its queue entry, and releasing the holder must then leave the lock
// free.
TEST(AsyncLockTest, CancelledWaitLeavesTheQueueAndDoesNotKeepTheLock) {
  asio::io_context io;
  AsyncLock lock;
  auto holder = lock.try_lock();
  ASSERT_TRUE(holder);

  int outcome = -1;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer t(co_await asio::this_coro::executor, 20ms);
        auto r = co_await (lock.lock_for(1h) || t.async_wait(asio::use_awaitable));
        outcome = static_cast<int>(r.index());
      },
      asio::detached);
  io.run();
  EXPECT_EQ(outcome, 1) << "the timer must win against a lock that stays held";

  holder.reset();
  EXPECT_TRUE(lock.try_lock()) << "a cancelled waiter must not receive the lock";
}

// A zero limit does not fail when the lock is free at once.
TEST(AsyncLockTest, ExpiredLimitStillTakesAFreeLock) {
  asio::io_context io;
  AsyncLock lock;
  bool got = false;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { got = (co_await lock.lock_for(0ms)).has_value(); }, asio::detached);
  io.run();
  EXPECT_TRUE(got);
}

// The waiter queues on waiter_io before any thread runs that context. The release then happens on
// a separate thread, and the grant must resume the coroutine through waiter_io, on the thread
// running it, not on the releaser.
TEST(AsyncLockTest, GrantedWaiterResumesOnItsOwnExecutor) {
  asio::io_context waiter_io;
  AsyncLock lock;
  auto holder = lock.try_lock();
  std::thread::id resumed_on;
  asio::co_spawn(
      waiter_io,
      [&]() -> asio::awaitable<void> {
        auto g = co_await lock.lock_for(10s);
        if (g) resumed_on = std::this_thread::get_id();
      },
      asio::detached);
  settle(waiter_io);

  std::thread::id waiter_thread_id;
  std::thread waiter_thread([&] {
    waiter_thread_id = std::this_thread::get_id();
    waiter_io.restart();
    waiter_io.run();
  });
  std::thread releaser([&] { holder.reset(); });
  releaser.join();
  waiter_thread.join();
  EXPECT_EQ(resumed_on, waiter_thread_id);
}

// 300 coroutines split across two pools compete with three threads making 200 try_lock attempts
// each. inside counts current holders, so any increment from a nonzero value is an overlap.
TEST(AsyncLockTest, ManyThreadsNeverHoldTheLockTogether) {
  asio::thread_pool pool_a(4), pool_b(3);
  AsyncLock lock;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> done{0};
  // counter is a plain int, so its final value comes out right only if the lock alone serializes
  // every increment.
  int counter = 0;  // guarded by the lock only
  constexpr int kTasks = 300;

  auto task = [&]() -> asio::awaitable<void> {
    auto g = co_await lock.lock_for(30s);
    if (!g) co_return;
    if (inside.fetch_add(1) != 0) overlaps++;
    ++counter;
    // Suspending while holding the lock gives other contenders a chance to collide if exclusion
    // failed.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    inside.fetch_sub(1);
    done++;
  };
  for (int i = 0; i < kTasks; ++i) asio::co_spawn(i % 2 ? pool_a.get_executor() : pool_b.get_executor(), task(), asio::detached);

  // Plain threads compete through try_lock at the same time.
  std::vector<std::thread> grabbers;
  std::atomic<int> grabbed{0};
  for (int t = 0; t < 3; ++t)
    grabbers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (auto g = lock.try_lock()) {
          if (inside.fetch_add(1) != 0) overlaps++;
          ++counter;
          inside.fetch_sub(1);
          grabbed++;
        }
        std::this_thread::yield();
      }
    });
  for (auto& t : grabbers) t.join();
  pool_a.join();
  pool_b.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(done.load(), kTasks);
  // done equal to 300 shows that each coroutine got the lock within its 30 s, so the total is 300
  // plus the successful grabs.
  EXPECT_EQ(counter, kTasks + grabbed.load());
  EXPECT_TRUE(lock.try_lock());
}

}  // namespace
}  // namespace zavo_crm_lib
