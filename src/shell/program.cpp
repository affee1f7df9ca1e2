#include "shell/program.hpp"

namespace zavo_crm_lib::shell {

void Program::quit(int code) {
  exit_code = code;
  if (application) g_application_quit(G_APPLICATION(application));
}

void Program::on_second_instance() {
  if (!shell) return;
  (void)shell->show("main");
  (void)shell->unminimize("main");
  (void)shell->focus("main");
}

void Program::shutdown() {
  if (shell && exit_code < 0) exit_code = shell->exit_code();
  if (runtime) runtime->stop();
}

}  // namespace zavo_crm_lib::shell
