#include "app/main_window.hpp"

#include "app/app.hpp"

namespace zavo_crm_lib {

// An absent main window makes this a no-op; the failures of show, unminimize and focus are
// ignored.
void show_main_window(App& app) {
  WindowShell& shell = app.shell();
  if (!shell.has_window(kMainLabel)) return;
  (void)shell.show(kMainLabel);
  (void)shell.unminimize(kMainLabel);
  (void)shell.focus(kMainLabel);
}

Result<bool> toggle_main_fullscreen(App& app) {
  WindowShell& shell = app.shell();
  if (!shell.has_window(kMainLabel)) return err("No main window");
  auto now = shell.is_fullscreen(kMainLabel);
  if (!now.ok()) return err(now.error());
  const bool next = !now.value();
  if (auto s = shell.set_fullscreen(kMainLabel, next); !s.ok()) return err(s.error());
  // Leaving full screen also maximizes "main"; the result is the new full-screen state.
  if (!next) (void)shell.maximize(kMainLabel);
  return next;
}

}  // namespace zavo_crm_lib
