// Registration functions of the command families, one per file commands_*.cpp.
#pragma once

namespace zavo_crm_lib {

class CommandTable;


}  // namespace zavo_crm_lib
