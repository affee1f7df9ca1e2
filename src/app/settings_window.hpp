// The one settings window: the local settings view, sized to the primary monitor's work area.
#pragma once

#include <optional>

#include "app/window_shell.hpp"
#include "common/result.hpp"

namespace zavo_crm_lib {

class App;

inline constexpr const char* kSettingsLabel = "settings";

struct LogicalSize {
  double width = 0, height = 0;
  bool operator==(const LogicalSize&) const = default;
};

// The work area in logical units less a margin of 24, within 420..760 x 400..880; 760 x 880 when
// the primary monitor is unknown.
LogicalSize settings_window_size(const std::optional<Monitor>& monitor);

WindowSpec settings_window_spec(LogicalSize size);

// Shows and focuses the existing window (the first failure is the result), or builds it.
Status open_settings_window(App& app);

// The menu's form: a failure is only logged ("settings window: ...").
void open_settings_window_logged(App& app);

}  // namespace zavo_crm_lib
