#include "shell/program.hpp"

#include "app/main_window.hpp"

namespace zavo_crm_lib::shell {

void Program::quit(int code) {
  exit_code = code;
  if (application) g_application_quit(G_APPLICATION(application));
}

void Program::on_second_instance() {
  if (app) show_main_window(*app);
}

void Program::shutdown() {
  if (shell && exit_code < 0) exit_code = shell->exit_code();
  if (shell) shell->save_window_state();
  if (runtime) runtime->stop();
}

}  // namespace zavo_crm_lib::shell
