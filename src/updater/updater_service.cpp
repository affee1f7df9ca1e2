#include "updater/updater_service.hpp"

#include <cerrno>
#include <map>
#include <mutex>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "build_config.hpp"
#include "common/logging.hpp"
#include "updater/child_processes.hpp"
#include "updater/installer.hpp"
#include "updater/update_trial_watch.hpp"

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

// At the very start of the program there are no children of its own: any child is one that an
// earlier image of this process (before an update's exec) left, such as its web engine's processes.
// Nothing talks to them any more: each one is ended and collected.
void collect_leftover_children() {
  for (pid_t child : child_processes()) {
    (void)::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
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

bool start_self_update(std::function<void()> before_restart) {
  if (auto args = current_arguments(); args.ok() && is_trial_watcher(*args)) run_trial_watcher(*args);
  collect_leftover_children();
  set_before_restart(std::move(before_restart));
  auto self = current_executable();
  if (!self.ok()) return true;
  return take_up_update_trial(*self);
}

void start_primary_self_update() {
  if (auto self = current_executable(); self.ok()) remove_stale_packages(*self);
}

void confirm_self_update() {
  if (auto self = current_executable(); self.ok()) (void)confirm_update_trial(*self, build::kVersion);
}

void end_self_update(bool users_quit) {
  end_installs();
  if (!users_quit) return;
  if (auto self = current_executable(); self.ok()) note_update_trial_quit(*self);
}

}  // namespace zavo_crm_lib
