// The program's command table. Each command family registers its commands here; a command whose
// body is not built is simply not in the table (the shell answers "Command <name> not found").
#include "app/commands.hpp"
#include "app/dispatcher.hpp"

namespace zavo_crm_lib {

CommandTable build_command_table() {
  CommandTable table;
  register_update_commands(table);
  register_window_commands(table);
  register_network_commands(table);
  register_receipt_commands(table);
  register_settings_commands(table);
  register_printer_commands(table);
  return table;
}

}  // namespace zavo_crm_lib
