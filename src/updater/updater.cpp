#include "updater/updater.hpp"

#include <exception>
#include <mutex>

#include "build_config.hpp"
#include "common/logging.hpp"
#include "updater/installer.hpp"
#include "updater/manifest.hpp"
#include "updater/update_trial_watch.hpp"

namespace zavo_crm_lib {

namespace {

struct BeforeRestart {
  std::mutex mutex;
  std::function<void()> prepare;
};

BeforeRestart& before_restart() {
  static BeforeRestart b;
  return b;
}

// A failing preparation is logged; the restart goes ahead, since the update is already in place.
void prepare_for_restart() {
  std::function<void()> prepare;
  {
    std::lock_guard lock(before_restart().mutex);
    prepare = before_restart().prepare;
  }
  if (!prepare) return;
  try {
    prepare();
  } catch (const std::exception& e) {
    logger()->warn("preparing the restart failed: {}", e.what());
  }
}

}  // namespace

void set_before_restart(std::function<void()> prepare) {
  std::lock_guard lock(before_restart().mutex);
  before_restart().prepare = std::move(prepare);
}

UpdaterSettings updater_settings_from_build() {
  UpdaterSettings s;
  if (*build::kUpdateEndpoint) s.endpoints.emplace_back(build::kUpdateEndpoint);
  s.pubkey = build::kUpdatePubkey;
  s.current_version = build::kVersion;
  return s;
}

Result<Updater> Updater::create(UpdaterSettings settings) {
  if (settings.endpoints.empty()) return err("Update endpoint not configured");
  if (settings.pubkey.empty()) return err("Update public key not configured");
  auto key = parse_minisign_public_key(settings.pubkey);
  if (!key.ok()) return err("Invalid update public key: " + key.error());
  auto current = parse_semver(settings.current_version);
  if (!current.ok()) return err("Invalid program version: " + current.error());
  if (settings.platform.empty()) settings.platform = update_platform_key();
  if (settings.install_path.empty()) {
    // Without the program's own file there is nothing to replace; install and restart then say so.
    if (auto self = current_executable(); self.ok()) settings.install_path = *self;
  }
  return Updater(std::move(settings), *key, std::move(current.value()));
}

Result<std::optional<UpdateRecord>> Updater::check() const {
  std::string last_error;
  for (const auto& endpoint : settings_.endpoints) {
    HttpGetOptions options;
    options.max_bytes = settings_.max_manifest_bytes;
    options.max_time = settings_.manifest_time_limit;
    options.ca_file = settings_.ca_file;
    auto body = http_get(endpoint, options);
    if (!body.ok()) {
      last_error = "Unable to check for updates: " + body.error();
      continue;
    }
    auto manifest = parse_update_manifest(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
    if (!manifest.ok()) return err(manifest.error());
    auto offered = parse_semver(manifest->version);
    if (!offered.ok() || compare_semver(*offered, current_) <= 0) return std::optional<UpdateRecord>();
    // The version that failed its trial here is not offered again; a later one is.
    if (is_rolled_back_version(manifest->version, read_rollback_record(settings_.install_path)))
      return std::optional<UpdateRecord>();
    // A release whose program reported another version than its manifest's is not installed again:
    // every later check would find the manifest's version newer than the one that runs.
    if (is_mislabelled_version(manifest->version, read_mislabelled_record(settings_.install_path))) {
      logger()->info("update {} is not offered: its program reports another version", manifest->version);
      return std::optional<UpdateRecord>();
    }
    auto update = select_update_package(*manifest, settings_.platform);
    if (!update.ok()) return err(update.error());
    return std::optional<UpdateRecord>(std::move(update.value()));
  }
  return err(last_error);
}

std::optional<std::string> Updater::rolled_back_version() const {
  if (settings_.install_path.empty()) return std::nullopt;
  return rolled_back_status(read_rollback_record(settings_.install_path), settings_.current_version);
}

Status Updater::verify(const UpdateRecord& update, std::span<const std::uint8_t> package) const {
  auto sig = parse_minisign_signature(update.signature);
  if (!sig.ok()) return err("Update signature invalid: " + sig.error());
  if (auto v = verify_minisign(key_, *sig, package); !v.ok()) return err("Update signature invalid: " + v.error());
  if (settings_.require_signed_version)
    if (auto v = check_signed_version(*sig, update.version); !v.ok()) return err("Update signature invalid: " + v.error());
  return {};
}

Result<std::vector<std::uint8_t>> Updater::download(const UpdateRecord& update, const ChunkCallback& on_chunk,
                                                    const std::function<void()>& on_done) const {
  HttpGetOptions options;
  options.max_bytes = settings_.max_package_bytes;
  options.ca_file = settings_.ca_file;
  options.on_chunk = on_chunk;
  auto body = http_get(update.url, options);
  if (!body.ok()) return err("Unable to download the update: " + body.error());
  if (on_done) on_done();
  if (auto v = verify(update, *body); !v.ok()) return Error{v.error()};
  return body;
}

Status Updater::install(const UpdateRecord& update, std::span<const std::uint8_t> package) const {
  if (auto v = verify(update, package); !v.ok()) return v;
  if (settings_.install_path.empty()) return err("Unable to install the update: the program's own file is unknown");
  if (auto s = check_program_for_this_machine(package); !s.ok()) return err("Unable to install the update: " + s.error());
  // The trial is written down before the package replaces the program: a machine that stops at any
  // moment after the rename leaves a record of what to do with the kept program.
  auto record_trial = [&]() -> Status {
    if (auto s = record_update_trial(settings_.install_path, update.version, settings_.current_version); !s.ok())
      return err("unable to record the update's trial: " + s.error());
    return {};
  };
  if (auto s = replace_file_atomically(settings_.install_path, package, /*keep_replaced=*/true, record_trial); !s.ok()) {
    call_off_update_trial(settings_.install_path);
    return err("Unable to install the update: " + s.error());
  }
  return {};
}

Error Updater::restart(const std::string& version, const std::function<Status()>& ready_to_exec) const {
  const auto& program = settings_.install_path;
  if (program.empty()) return err("Unable to restart: the program's own file is unknown");
  prepare_for_restart();
  // A quit that came first wins: the update does not start then, and one that comes meanwhile waits
  // for the exec (which ends this process's part in it).
  bool began = false;
  std::optional<std::string> refused;
  Status started = unless_ending([&]() -> Status {
    began = true;
    // The last look before the exec (waiting receipts, for one): a refusal is the caller's own text.
    if (ready_to_exec) {
      if (Status ready = ready_to_exec(); !ready.ok()) {
        refused = ready.error();
        return ready;
      }
    }
    if (settings_.restart) return Status(settings_.restart(program));
    auto args = current_arguments();
    if (!args.ok()) return err("Unable to restart: " + args.error());
    // The new program is on trial from here: a watcher outside this process brings this program back
    // when the new one does not confirm that it works.
    if (auto trial = begin_update_trial(program, version, settings_.current_version, *args); !trial.ok())
      return err("Unable to restart: " + trial.error());
    Error failed = exec_program(program, *args);
    return err("Unable to restart: " + failed.text);
  });
  // The new program did not start: the program that runs now goes back, so the next start runs it,
  // and the trial is called off (its watcher, if any, stands down).
  if (auto back = put_back_replaced_program(program); !back.ok())
    logger()->warn("the program an update replaced could not be put back: {}", back.error());
  call_off_update_trial(program);
  if (refused) return Error{*refused};
  if (!began) return err("Unable to restart: " + started.error());
  return Error{started.ok() ? "Unable to restart" : started.error()};
}

}  // namespace zavo_crm_lib
