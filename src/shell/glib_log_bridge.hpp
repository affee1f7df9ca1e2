#pragma once

namespace zavo_crm_lib::shell {

// Routes the toolkit's, the web view's and the HTTP client's own log records into the program's log,
// Warn and above only.
void install_glib_log_bridge();

}  // namespace zavo_crm_lib::shell
