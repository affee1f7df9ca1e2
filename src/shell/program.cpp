#include "shell/program.hpp"

#include "app/window_events.hpp"

namespace zavo_crm_lib::shell {

void Program::quit(int code) {
  exit_code = code;
  if (application) g_application_quit(G_APPLICATION(application));
}

void Program::on_second_instance() {
  // The second start's arguments are ignored: there are no command-line options.
  if (app) zavo_crm_lib::on_second_instance(*app, {}, {});
}

void Program::shutdown() {
  if (shell && exit_code < 0) exit_code = shell->exit_code();
  if (shell) shell->save_window_state();
  if (runtime) runtime->stop();
}

}  // namespace zavo_crm_lib::shell
