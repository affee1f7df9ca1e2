// Carries work to the GTK main thread. Window operations may be asked for from any thread (the
// runtime's workers run task commands); GTK must only be touched on the main thread.
#pragma once

#include <functional>
#include <future>
#include <type_traits>

#include <glib.h>

namespace zavo_crm_lib::shell {

bool on_main_thread();

// Queues `fn` on the main loop and returns at once.
void post_to_main(std::function<void()> fn);

// Runs `fn` on the main thread and waits for its result (runs it directly when already there).
template <class F>
auto run_on_main(F fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return fn();
  std::promise<R> promise;
  auto future = promise.get_future();
  post_to_main([&]() {
    if constexpr (std::is_void_v<R>) {
      fn();
      promise.set_value();
    } else {
      promise.set_value(fn());
    }
  });
  return future.get();
}

}  // namespace zavo_crm_lib::shell
