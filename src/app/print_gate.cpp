/*
 * One mutex guards the count of requests inside, both closed flags and the list of waiters.
 * Visit's destructor calls leave, which wakes wait_until_empty when the count reaches zero. shut
 * takes every waiter out of the list under the lock and completes them after releasing it. A
 * cancellation reaches a single waiter through finish. The done flag lets exactly one of shut and
 * finish complete each waiter.
 */
#include "app/print_gate.hpp"

namespace zavo_crm_lib {

PrintGate::Visit PrintGate::enter() {
  std::lock_guard lock(mutex_);
  ++inside_;
  return Visit(*this);
}

void PrintGate::leave() {
  std::lock_guard lock(mutex_);
  // Only the drop to zero notifies; wait_until_empty rechecks the count in its predicate.
  if (--inside_ == 0) emptied_.notify_all();
}

bool PrintGate::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void PrintGate::shut(bool for_good) {
  std::list<std::shared_ptr<Waiter>> woken;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // A pause never clears an earlier close for good, so resume cannot reopen the gate after a
    // quit.
    closed_for_good_ = closed_for_good_ || for_good;
    woken.swap(waiters_);
    // Marked under the lock so that a cancellation arriving now makes finish return early.
    for (auto& w : woken) w->done = true;
  }
  // complete only posts the handler, done here without the mutex held.
  for (auto& w : woken) w->complete();
}

void PrintGate::close() { shut(true); }

void PrintGate::pause() { shut(false); }

void PrintGate::resume() {
  std::lock_guard lock(mutex_);
  // Reopens only when no close for good has happened since the pause.
  closed_ = closed_for_good_;
}

bool PrintGate::wait_until_empty(std::chrono::steady_clock::duration limit) {
  std::unique_lock lock(mutex_);
  // False means the limit passed with requests still inside.
  return emptied_.wait_for(lock, limit, [this] { return inside_ == 0; });
}

bool PrintGate::pause_and_drain(std::chrono::steady_clock::duration limit) {
  pause();
  return wait_until_empty(limit);
}

asio::awaitable<void> PrintGate::wait_closed() {
  auto ex = co_await asio::this_coro::executor;
  co_await async_wait_closed(ex, asio::use_awaitable);
}

void PrintGate::finish(const std::shared_ptr<Waiter>& w) {
  {
    std::lock_guard lock(mutex_);
    // shut has already taken this waiter out of the list and completed it.
    if (w->done) return;
    w->done = true;
    waiters_.erase(w->pos);
  }
  w->complete();
}

}  // namespace zavo_crm_lib
