/*
 * Writes one log warning when the process runs with effective user id 0, and otherwise does
 * nothing.
 */
#include "shell/root_warning.hpp"

#include <unistd.h>

#include "common/logging.hpp"

namespace zavo_crm_lib::shell {

void warn_when_run_as_root() {
  // The effective id decides, so a start under a setuid root binary is warned about too.
  if (::geteuid() != 0) return;
  logger()->warn("the program runs as root: its web processes keep root's privileges, also in the engine's "
                 "sandbox; run it as a normal user");
}

}  // namespace zavo_crm_lib::shell
