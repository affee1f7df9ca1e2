// Events of the window "main" and of a second start of the program.
#pragma once

#include <string>
#include <vector>

namespace zavo_crm_lib {

class App;

// The close handler of "main": with closeToTray on, a close request hides the window instead and
// answers true (close prevented). Unreadable settings let the window close.
bool on_main_window_event(App& app, const std::string& event);

// A second start brings the first instance's main window forward; its arguments are not read.
void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace zavo_crm_lib
