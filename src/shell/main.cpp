// The executable's entry: everything happens in run().
#include "shell/startup.hpp"

int main() { return zavo_crm_lib::shell::run(); }
