// The window "main": bringing it forward and its full screen.
#pragma once

#include "common/result.hpp"

namespace zavo_crm_lib {

class App;

inline constexpr const char* kMainLabel = "main";

// Shows, unminimises and focuses "main" (each failure ignored, all three always asked); nothing
// when there is no such window.
void show_main_window(App& app);

// Switches "main" into or out of full screen and answers the new state; a window that leaves full
// screen is maximised again. "No main window" when there is none.
Result<bool> toggle_main_fullscreen(App& app);

}  // namespace zavo_crm_lib
