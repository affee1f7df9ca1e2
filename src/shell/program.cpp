#include "shell/program.hpp"

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "app/window_events.hpp"
#include "common/logging.hpp"
#include "shell/main_thread.hpp"
#include "updater/updater_service.hpp"

namespace zavo_crm_lib::shell {

namespace {

// How long the runtime's threads may take to end after the event loop. Work still running then (a
// download, a system printer's call) is not waited for: every record is written whole before it is
// reported saved, so ending the process loses nothing that was saved.
constexpr auto kStopLimit = std::chrono::milliseconds(1200);

}  // namespace

void Program::quit(int code) {
  exit_code = code;
  if (application) g_application_quit(G_APPLICATION(application));
}

void Program::on_second_instance() {
  // The second start's arguments are ignored: there are no command-line options.
  if (app) zavo_crm_lib::on_second_instance(*app, {}, {});
}

int Program::shutdown(int loop_status) {
  if (exit_code < 0) exit_code = shell ? shell->exit_code() : loop_status;
  // An install in progress leaves no package behind, and no update starts in place of the quit. A quit
  // (code 0: the user, a logout, SIGTERM) of an update on trial leaves its trial to the next start.
  end_self_update(exit_code == 0);
  if (shell) shell->save_window_state();
  // Nothing runs on the main thread from now on: workers waiting for a window are answered at once.
  close_main_thread();
  if (runtime) {
    auto stopped = std::make_shared<std::promise<void>>();
    auto done = stopped->get_future();
    std::thread stopper([this, stopped]() {
      runtime->stop();
      stopped->set_value();
    });
    if (done.wait_for(kStopLimit) == std::future_status::timeout) {
      logger()->warn("work still running at exit was not waited for");  // written at once
      std::_Exit(exit_code);
    }
    stopper.join();
    // Tasks still suspended in the stopped pools (a receipt waiting for its printer, a job queued
    // behind it, a download) are never destroyed: their frames hold guards of the app's locks and
    // refer to the shell and the printer system, while the locks' queues hold timers of the pools. No
    // order of destruction is sound then, so the runtime and everything its tasks may touch are left
    // to the process's end, which follows at once.
    (void)runtime.release();
    (void)app.release();
    (void)printers.release();
    (void)shell.release();
    (void)opener.release();
    (void)autostart.release();
  }
  return exit_code;
}

}  // namespace zavo_crm_lib::shell
