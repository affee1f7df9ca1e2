// The gate of the receipt road. While the program runs it is open and print requests pass. When the
// program is to end (a quit of any kind, an update's restart) it is closed: no new job starts, every
// job waiting for its turn, its rendering or its printer stops waiting (see async_wait_closed), and
// the one ending the program waits until every request inside has ended, so that a copy being
// written to a printer is finished and every job's end is logged, journalled and recorded.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

namespace zavo_crm_lib {

// How long the program's end (or an update's restart) waits for the print requests inside: one network
// copy's limit (15 s, for a printer that stops taking bytes) and a little more for the job's records.
inline constexpr std::chrono::milliseconds kPrintDrainLimit{17000};

class PrintGate {
 public:
  // One print request inside, from its start to its very end (its attempt record included).
  class Visit {
   public:
    explicit Visit(PrintGate& gate) : gate_(&gate) {}
    Visit(Visit&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Visit& operator=(Visit&&) = delete;
    Visit(const Visit&) = delete;
    ~Visit() {
      if (gate_) gate_->leave();
    }

   private:
    PrintGate* gate_;
  };

  PrintGate() = default;
  PrintGate(const PrintGate&) = delete;
  PrintGate& operator=(const PrintGate&) = delete;

  // Counts a request in, also while the gate is closed (such a request ends at once, but its end is
  // waited for like any other).
  Visit enter();

  bool closed() const;

  // Stops admitting for good (the program is ending) and ends every wait of async_wait_closed.
  void close();
  // The same until resume(): an update's restart, which may still fail and leave the program running.
  void pause();
  // Admits again after pause(), unless the gate was closed for good meanwhile.
  void resume();

  // Blocks until no request is inside or `limit` passed; true when none is.
  bool wait_until_empty(std::chrono::steady_clock::duration limit);

  // pause(), then waits at most `limit` until no request is inside: the step before an update's
  // restart. True when every request ended.
  bool pause_and_drain(std::chrono::steady_clock::duration limit);

  // Completes (signature void()) when the gate closes, at once when it is closed already; a
  // per-operation cancellation (the losing side of an awaitable `||`) ends the wait too. The
  // completion is posted to the handler's associated executor, else to `ex`.
  template <class Token>
  auto async_wait_closed(asio::any_io_executor ex, Token&& token) {
    return asio::async_initiate<Token, void()>(
        [this, ex](auto handler) mutable { start_wait(std::move(ex), std::move(handler)); }, token);
  }

  // The same as a coroutine.
  asio::awaitable<void> wait_closed();

 private:
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void complete() = 0;  // called exactly once
    bool done = false;            // guarded by the gate's mutex
    std::list<std::shared_ptr<Waiter>>::iterator pos;
  };

  template <class Handler>
  struct WaiterFor final : Waiter {
    WaiterFor(asio::any_io_executor ex, Handler h) : fallback(std::move(ex)), handler(std::move(h)) {}
    void complete() override {
      auto target = asio::get_associated_executor(handler, fallback);
      asio::post(target, [h = std::move(handler)]() mutable { std::move(h)(); });
    }
    asio::any_io_executor fallback;
    Handler handler;
  };

  template <class Handler>
  void start_wait(asio::any_io_executor ex, Handler handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto w = std::make_shared<WaiterFor<Handler>>(std::move(ex), std::move(handler));
    {
      std::lock_guard lock(mutex_);
      if (!closed_) {
        w->pos = waiters_.insert(waiters_.end(), w);
        if (slot.is_connected()) {
          std::weak_ptr<Waiter> weak = w;
          slot.assign([this, weak](asio::cancellation_type_t type) {
            if (type == asio::cancellation_type::none) return;
            if (auto s = weak.lock()) finish(s);
          });
        }
        return;
      }
      w->done = true;
    }
    w->complete();
  }

  // Ends one wait unless it already ended.
  void finish(const std::shared_ptr<Waiter>& w);
  void leave();
  void shut(bool for_good);

  mutable std::mutex mutex_;
  std::condition_variable emptied_;
  bool closed_ = false;    // closed_for_good_ or paused
  bool closed_for_good_ = false;
  std::size_t inside_ = 0;
  std::list<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace zavo_crm_lib
