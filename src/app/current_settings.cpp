/*
 * Copies the live settings while holding their lock, so callers work on a snapshot; a poisoned
 * lock gives "Settings unavailable".
 */
#include "app/current_settings.hpp"

#include "app/app.hpp"
#include "app/app_state.hpp"

namespace zavo_crm_lib {

Result<Config> current_settings(AppState& state) {
  auto guard = state.current_config.lock_healthy();
  if (!guard) return err(kSettingsUnavailableText);
  return clone_config(**guard);
}

Result<Config> current_settings(App& app) { return current_settings(app.state()); }

}  // namespace zavo_crm_lib
