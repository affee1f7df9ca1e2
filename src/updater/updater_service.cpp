#include "updater/updater_service.hpp"

#include <map>
#include <mutex>

#include "updater/installer.hpp"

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

void start_self_update(std::function<void()> before_restart) {
  set_before_restart(std::move(before_restart));
  if (auto self = current_executable(); self.ok()) discard_replaced_program(*self);
}

}  // namespace zavo_crm_lib
