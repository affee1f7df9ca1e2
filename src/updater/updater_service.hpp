// The self-update service as registered for an application. Start-up registers it with the program's
// configuration (updater_settings_from_build); an application that registered none gets that same
// configuration. Tests register their own endpoint, key and install folder.
#pragma once

#include "common/result.hpp"
#include "updater/updater.hpp"

namespace zavo_crm_lib {

class App;

void register_updater_service(const App& app, UpdaterSettings settings);
void unregister_updater_service(const App& app);

// An updater built from the application's registered configuration, or the error text of building it.
Result<Updater> obtain_updater(const App& app);

// Start-up's part, once the program runs: the program that the last update replaced, kept beside this
// one until it started, is removed; `before_restart` runs before every restart into an update.
void start_self_update(std::function<void()> before_restart);

}  // namespace zavo_crm_lib
