// Registration functions of the command families, one per file commands_*.cpp.
#pragma once

namespace zavo_crm_lib {

class CommandTable;

// Update commands: check_update and install_update.
void register_update_commands(CommandTable& table);

// Window and link commands: full screen, quit, connect page, version, support and app-login links,
// the CRM probe and the settings window.
void register_window_commands(CommandTable& table);

// Network printer commands: test_printer and scan_printers.
void register_network_commands(CommandTable& table);

// Receipt commands: print_receipt, receipt_data, finish_receipt and print_status.
void register_receipt_commands(CommandTable& table);

// Settings and attempts commands: get_config, set_config, auto_print_note and auto_print_attempts.
void register_settings_commands(CommandTable& table);

// System printer commands: get_printers.
void register_printer_commands(CommandTable& table);


}  // namespace zavo_crm_lib
