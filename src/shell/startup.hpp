#pragma once

namespace zavo_crm_lib::shell {

// Registers the platform services, builds the application context and the application, and runs the
// event loop on the main thread until the user quits or the last window closes. Returns the exit code.
int run();

}  // namespace zavo_crm_lib::shell
