// Carries work to the GTK main thread. Window operations may be asked for from any thread (the
// runtime's workers run task commands); GTK must only be touched on the main thread.
//
// Once the event loop has ended, nothing runs what is queued for it any more: `close_main_thread`
// then answers every waiting call, and every later one, with its fallback at once, so that a worker
// waiting for a window never holds up the end of the program.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include <glib.h>

namespace zavo_crm_lib::shell {

bool on_main_thread();

// Queues `fn` on the main loop and returns at once. After `close_main_thread` it is dropped.
void post_to_main(std::function<void()> fn);

// Ends every wait for the main thread (called on the main thread once its event loop has ended).
void close_main_thread();

namespace detail {

// One waiting call: its result, or the word that the main thread is gone.
struct MainCall {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool abandoned = false;
};

// Registers a waiting call so that `close_main_thread` can end it; false when already closed.
bool register_main_call(const std::shared_ptr<MainCall>& call);
void unregister_main_call(const std::shared_ptr<MainCall>& call);

}  // namespace detail

// Runs `fn` on the main thread and waits for its result (runs it directly when already there).
// When the main thread's loop has ended, answers `fallback` instead.
template <class F, class R = std::invoke_result_t<F>>
R run_on_main(F fn, R fallback) {
  if (on_main_thread()) return fn();
  auto call = std::make_shared<detail::MainCall>();
  auto result = std::make_shared<std::optional<R>>();
  if (!detail::register_main_call(call)) return fallback;
  post_to_main([call, result, &fn]() {
    {
      std::lock_guard lock(call->mutex);
      if (call->abandoned) return;
    }
    // `fn` lives in the waiting caller's frame, which waits until `finished` or `abandoned`.
    auto value = fn();
    std::lock_guard lock(call->mutex);
    result->emplace(std::move(value));
    call->finished = true;
    call->done.notify_all();
  });
  std::unique_lock lock(call->mutex);
  call->done.wait(lock, [&] { return call->finished || call->abandoned; });
  const bool finished = call->finished;
  lock.unlock();
  detail::unregister_main_call(call);
  return finished ? std::move(**result) : fallback;
}

// The same for work without a result.
template <class F>
void run_on_main(F fn) {
  run_on_main([&fn]() { fn(); return true; }, false);
}

}  // namespace zavo_crm_lib::shell
