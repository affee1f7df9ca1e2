#pragma once

#include "common/result.hpp"
#include "shell/program.hpp"

namespace zavo_crm_lib::shell {

// The setup step, run once when the event loop is ready: builds AppState from the files in the
// application data folder, the tray icon and the maximised main window on the connect page.
Status setup_app(Program& program);

}  // namespace zavo_crm_lib::shell
