// The copy of the live settings that commands and the receipt job read.
#pragma once

#include "common/result.hpp"
#include "config/config.hpp"

namespace zavo_crm_lib {

class App;
struct AppState;

inline constexpr const char* kSettingsUnavailableText = "Settings unavailable";

// A copy of the settings in force, or "Settings unavailable" when the settings mutex is poisoned.
// Holds the lock only for the copy.
Result<Config> current_settings(AppState& state);
Result<Config> current_settings(App& app);

}  // namespace zavo_crm_lib
