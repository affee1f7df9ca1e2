// An asynchronous lock with one permit for Asio coroutines on any executor.
//
// A coroutine waits for the lock without blocking its thread, for at most a given time. Waiters are
// served in the order in which they started waiting; the holder's guard hands the lock directly to
// the first waiter when it is released. A waiter that times out or whose operation is cancelled
// (for example the losing side of an awaitable `||`) is removed from the queue and leaves no trace.
// All members may be used from many threads at once.
//
// The lock must outlive every guard and every waiter; a waiter's execution context must not be
// destroyed while that waiter is still queued.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace zavo_crm_lib {

class AsyncLock {
 public:
  // Holds the lock; releases it (to the next waiter, if any) on destruction.
  class Guard {
   public:
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        reset();
        lock_ = std::exchange(other.lock_, nullptr);
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { reset(); }

   private:
    friend class AsyncLock;
    explicit Guard(AsyncLock* lock) : lock_(lock) {}
    void reset() {
      if (auto* l = std::exchange(lock_, nullptr)) l->release();
    }
    AsyncLock* lock_;
  };

  AsyncLock() = default;
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;

  // The lock when it is free now; none when it is held (the caller does not queue).
  std::optional<Guard> try_lock() {
    std::lock_guard<std::mutex> l(mutex_);
    if (locked_) return std::nullopt;
    locked_ = true;
    return std::optional<Guard>(Guard(this));
  }

  // Waits for the lock at most `limit`; none when the time passed or the wait was cancelled.
  asio::awaitable<std::optional<Guard>> lock_for(std::chrono::steady_clock::duration limit);

  // The same wait as an asynchronous operation with completion signature void(std::optional<Guard>).
  // The time limit runs on `ex`; the completion is posted to the handler's associated executor.
  // A per-operation cancellation of any type ends the wait with none.
  template <class Token>
  auto async_lock_for(asio::any_io_executor ex, std::chrono::steady_clock::duration limit, Token&& token) {
    return asio::async_initiate<Token, void(std::optional<Guard>)>(
        [this, ex, limit](auto handler) mutable { start_wait(std::move(ex), limit, std::move(handler)); }, token);
  }

 private:
  struct Waiter {
    explicit Waiter(const asio::any_io_executor& ex) : timer(ex) {}
    virtual ~Waiter() = default;
    // Hands the result to the waiting operation; called exactly once.
    virtual void complete(std::optional<Guard> g) = 0;
    asio::steady_timer timer;
    bool done = false;  // guarded by the lock's mutex
    std::list<std::shared_ptr<Waiter>>::iterator pos;
  };

  template <class Handler>
  struct WaiterFor final : Waiter {
    WaiterFor(const asio::any_io_executor& ex, Handler h) : Waiter(ex), handler(std::move(h)) {}
    void complete(std::optional<Guard> g) override {
      auto target = asio::get_associated_executor(handler, timer.get_executor());
      // If the posted function never runs (its context is shut down), the guard inside it is
      // destroyed with it and the lock is passed on.
      asio::post(target, [h = std::move(handler), g = std::move(g)]() mutable { std::move(h)(std::move(g)); });
    }
    Handler handler;
  };

  template <class Handler>
  void start_wait(asio::any_io_executor ex, std::chrono::steady_clock::duration limit, Handler handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto w = std::make_shared<WaiterFor<Handler>>(ex, std::move(handler));
    bool taken = false;
    {
      std::lock_guard<std::mutex> l(mutex_);
      if (!locked_) {
        locked_ = true;
        w->done = true;
        taken = true;
      } else {
        // The timer is started before the waiter becomes visible to other threads, so a release or
        // a cancellation that cancels it always finds the wait started.
        w->timer.expires_after(limit);
        w->timer.async_wait([this, w](const std::error_code&) { abandon(w); });
        w->pos = queue_.insert(queue_.end(), w);
        if (slot.is_connected()) {
          std::weak_ptr<Waiter> weak = w;
          slot.assign([this, weak](asio::cancellation_type_t type) {
            if (type == asio::cancellation_type::none) return;
            if (auto s = weak.lock()) abandon(s);
          });
        }
      }
    }
    if (taken) w->complete(Guard(this));
  }

  // Ends a wait without the lock (time-out or cancellation) unless it already ended.
  void abandon(const std::shared_ptr<Waiter>& w) {
    {
      std::lock_guard<std::mutex> l(mutex_);
      if (w->done) return;
      w->done = true;
      queue_.erase(w->pos);
    }
    w->timer.cancel();
    w->complete(std::nullopt);
  }

  // Called by a guard: passes the lock to the first waiter, or frees it.
  void release() {
    std::shared_ptr<Waiter> next;
    {
      std::lock_guard<std::mutex> l(mutex_);
      if (queue_.empty()) {
        locked_ = false;
        return;
      }
      next = std::move(queue_.front());
      queue_.pop_front();
      next->done = true;
    }
    next->timer.cancel();
    next->complete(Guard(this));
  }

  std::mutex mutex_;
  bool locked_ = false;
  std::list<std::shared_ptr<Waiter>> queue_;
};

inline asio::awaitable<std::optional<AsyncLock::Guard>> AsyncLock::lock_for(
    std::chrono::steady_clock::duration limit) {
  if (auto g = try_lock()) co_return g;
  auto ex = co_await asio::this_coro::executor;
  co_return co_await async_lock_for(ex, limit, asio::use_awaitable);
}

}  // namespace zavo_crm_lib
