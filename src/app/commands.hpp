// Registration functions of the command families, one per file commands_*.cpp.
#pragma once

namespace zavo_crm_lib {

class CommandTable;

void register_window_commands(CommandTable& table);  // commands_window.cpp

}  // namespace zavo_crm_lib
