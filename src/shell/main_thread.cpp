#include "shell/main_thread.hpp"

#include <thread>

namespace zavo_crm_lib::shell {

namespace {
// The thread that first touched the shell: the process's main thread, which runs the event loop.
const std::thread::id g_main_thread = std::this_thread::get_id();
}  // namespace

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

void post_to_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace zavo_crm_lib::shell
