#include "updater/updater_service.hpp"

#include <map>
#include <mutex>

namespace zavo_crm_lib {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<const App*, UpdaterSettings> settings;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void register_updater_service(const App& app, UpdaterSettings settings) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.settings[&app] = std::move(settings);
}

void unregister_updater_service(const App& app) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.settings.erase(&app);
}

Result<Updater> obtain_updater(const App& app) {
  UpdaterSettings settings;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.settings.find(&app);
    settings = it != r.settings.end() ? it->second : updater_settings_from_build();
  }
  return Updater::create(std::move(settings));
}

}  // namespace zavo_crm_lib
