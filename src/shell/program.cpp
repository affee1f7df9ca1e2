#include "shell/program.hpp"

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "app/app_state.hpp"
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

void Program::stop_printing() {
  if (app && app->has_state()) app->state().print_gate.close();
}

bool Program::drain_printing() {
  if (!app || !app->has_state()) return true;
  PrintGate& gate = app->state().print_gate;
  gate.close();
  if (gate.wait_until_empty(std::chrono::milliseconds(0))) return true;
  logger()->info("waiting for the print job being written before the end");
  if (gate.wait_until_empty(kPrintDrainLimit)) return true;
  logger()->warn("a print job still running at exit was not waited for");  // written at once
  return false;
}

void Program::quit(int code) {
  exit_code = code;
  if (application) g_application_quit(G_APPLICATION(application));
}

void Program::on_second_instance() {
  // The second start's arguments are ignored: there are no command-line options.
  if (app) zavo_crm_lib::on_second_instance(*app, {}, {});
}

int Program::shutdown(int loop_status) {
  // No receipt job starts from now on, and jobs waiting for their turn, a rendering or their printer
  // stop waiting; a copy already being written goes on.
  stop_printing();
  if (exit_code < 0) exit_code = shell ? shell->exit_code() : loop_status;
  // An install in progress leaves no package behind, and no update starts in place of the quit. A quit
  // (code 0: the user, a logout, SIGTERM) of an update on trial leaves its trial to the next start.
  end_self_update(exit_code == 0);
  if (shell) shell->save_window_state();
  // Nothing runs on the main thread from now on: workers waiting for a window are answered at once.
  close_main_thread();
  // Every job ends before the process does: the copy being written is finished within its limit, and
  // each job logs, journals and records its attempt. A quit with nothing being written does not wait.
  (void)drain_printing();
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
