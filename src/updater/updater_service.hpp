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

}  // namespace zavo_crm_lib
