/*
 * Hands work to the GLib main loop from any thread and tracks the blocking calls still waiting on
 * it, so closing the main thread can wake each waiter. post_to_main boxes a function into an idle
 * source that runs it once. Registered calls share one set under one mutex. close_main_thread
 * marks the unfinished calls abandoned.
 */
#include "shell/main_thread.hpp"

#include <set>
#include <thread>

namespace zavo_crm_lib::shell {

namespace {
// The thread that first touched the shell: the process's main thread, which runs the event loop.
const std::thread::id g_main_thread = std::this_thread::get_id();

std::mutex g_calls_mutex;
bool g_closed = false;
std::set<std::shared_ptr<detail::MainCall>> g_calls;
}  // namespace

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

void post_to_main(std::function<void()> fn) {
  {
    std::lock_guard lock(g_calls_mutex);
    // After close_main_thread the function is dropped without running.
    if (g_closed) return;
  }
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void close_main_thread() {
  std::set<std::shared_ptr<detail::MainCall>> waiting;
  {
    std::lock_guard lock(g_calls_mutex);
    g_closed = true;
    // Swapping under the lock empties the set. Each waiter is then woken under its own call mutex
    // after the global lock is released, so no step holds both locks.
    waiting.swap(g_calls);
  }
  for (const auto& call : waiting) {
    std::lock_guard lock(call->mutex);
    if (!call->finished) call->abandoned = true;
    call->done.notify_all();
  }
}

namespace detail {

bool register_main_call(const std::shared_ptr<MainCall>& call) {
  std::lock_guard lock(g_calls_mutex);
  if (g_closed) return false;
  g_calls.insert(call);
  return true;
}

void unregister_main_call(const std::shared_ptr<MainCall>& call) {
  std::lock_guard lock(g_calls_mutex);
  g_calls.erase(call);
}

}  // namespace detail

}  // namespace zavo_crm_lib::shell
