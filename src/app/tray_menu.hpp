// The notification-area icon's menu: its items in the language of the settings at start-up, and
// the handler of its events.
#pragma once

#include <string>
#include <vector>

namespace zavo_crm_lib {

class App;

inline constexpr const char* kTrayTooltip = "ZAVO CRM";

struct TrayMenuItem {
  std::string id;           // "show", "settings", "fullscreen", "quit"; empty for the separator
  std::string label;
  std::string accelerator;  // the shell's notation ("CmdOrCtrl+Q"); empty for none
  bool separator = false;
  bool enabled = true;
};

// The five entries in order. "am" gives the Armenian labels, "en" the English ones, anything else
// the Russian ones.
std::vector<TrayMenuItem> tray_menu_items(const std::string& locale);

// show: bring "main" forward; settings: open the settings window from a task of the runtime;
// fullscreen: bring "main" forward and toggle its full screen; quit: exit with code 0.
void on_menu_event(App& app, const std::string& id);

}  // namespace zavo_crm_lib
