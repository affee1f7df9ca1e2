// The warning of a program run as root: the engine's sandbox hides files from the web processes but
// leaves them root (uid 0 in the host's user namespace, with its capabilities), so a page that took
// over its web process would hold root's privileges.
#pragma once

namespace zavo_crm_lib::shell {

// Logs the warning when the program runs with the effective user id 0.
void warn_when_run_as_root();

}  // namespace zavo_crm_lib::shell
