// Everything the running program holds: the application, its context, the runtime, the shell, the
// services and the App handle that commands receive.
#pragma once

#include <filesystem>
#include <memory>

#include <gtk/gtk.h>

#include "app/app.hpp"
#include "app/context.hpp"
#include "app/runtime.hpp"
#include "printing/printer_system.hpp"
#include "shell/gtk_shell.hpp"

namespace zavo_crm_lib::shell {

struct Program {
  std::filesystem::path data_dir;
  AppContext context;
  GtkApplication* application = nullptr;
  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<GtkShell> shell;
  std::unique_ptr<LinkOpener> opener;
  std::unique_ptr<AutostartService> autostart;
  std::unique_ptr<PrinterSystem> printers;
  std::unique_ptr<App> app;
  bool started = false;
  int exit_code = -1;

  // Ends the event loop with `code`.
  void quit(int code);
  // The receipt road stops admitting jobs: jobs not yet writing to a printer fail with the text that
  // the program was closing; a copy being written goes on.
  void stop_printing();
  // stop_printing, then waits until every print request has ended (its copy finished, its log
  // record, journal entry and attempt written), at most kPrintDrainLimit (17 s). False when a job was
  // still running at the limit. (An update's restart takes the same step through
  // PrintGate::pause_and_drain, see install_and_restart.)
  bool drain_printing();
  // A second start of the program: bring the main window forward.
  void on_second_instance();
  // After the event loop: saves the window state, ends every wait for the main thread, stops the
  // runtime's threads and answers the process's exit code (the code asked for by a quit or by the
  // shell, else the event loop's own status). The runtime, the app and the services are left to the
  // process's end, not destroyed: work still suspended in the runtime refers to them.
  int shutdown(int loop_status);
};

}  // namespace zavo_crm_lib::shell
