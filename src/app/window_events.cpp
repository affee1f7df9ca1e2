#include "app/window_events.hpp"

#include "app/app.hpp"
#include "app/current_settings.hpp"
#include "app/main_window.hpp"

namespace zavo_crm_lib {

bool on_main_window_event(App& app, const std::string& event) {
  if (event != "close-requested") return false;
  // Read at each close, so a change of the setting applies to the next close at once.
  auto settings = current_settings(app);
  if (!settings.ok() || !settings->close_to_tray) return false;
  (void)app.shell().hide(kMainLabel);
  return true;
}

void on_second_instance(App& app, const std::vector<std::string>&, const std::string&) { show_main_window(app); }

}  // namespace zavo_crm_lib
