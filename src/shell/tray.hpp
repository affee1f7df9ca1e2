// The notification-area icon (an app indicator) with the program's menu. Menu events go to
// on_menu_event.
#pragma once

#include <string>

#include "app/app.hpp"
#include "common/result.hpp"

namespace zavo_crm_lib::shell {

// Builds the icon with its menu labelled in `locale`. The icon lives until the process ends.
Status build_tray(App& app, const std::string& locale, const std::string& icon_dir);

}  // namespace zavo_crm_lib::shell
