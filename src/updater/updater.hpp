// The self-update service: checks the release manifest, downloads the package with progress and
// verifies its minisign signature (and, when required, the version the signature names), replaces
// the installed program with it and restarts. Nothing downloaded is written over the program or run
// before its signature verifies and it proves to be a program for this machine; the replaced program
// stays beside the new one until the new one confirms that it works, and goes back when it does not
// (update_trial_watch.hpp).
// All operations block; callers run them on the blocking pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "updater/http_get.hpp"
#include "updater/minisign.hpp"
#include "updater/semver.hpp"
#include "updater/update_record.hpp"

namespace zavo_crm_lib {

// How long a manifest (at most 1 MiB) may take to arrive, from the request to its last byte.
inline constexpr std::chrono::seconds kManifestTimeLimit{60};

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // release manifest URLs, tried in order
  std::string pubkey;                  // base64 of the minisign public-key file (152 characters)
  bool require_signed_version = true;  // the signature's trusted comment must name the version
  std::string current_version;         // the running program's version
  std::string platform;                // the manifest's platform key; empty: this build's
  std::filesystem::path install_path;  // the file an update replaces; empty: the program's own file
  std::string ca_file;                 // extra trust anchors for https (PEM); empty: the system's
  std::uint64_t max_manifest_bytes = 1u << 20;
  // The whole manifest transfer: a server that trickles it is given up, so that a check always ends.
  std::chrono::seconds manifest_time_limit{kManifestTimeLimit};
  std::uint64_t max_package_bytes = 256u << 20;
  // Starts the installed program in place of this process; returns only with the failure.
  // Empty: exec `program` with this process's own arguments.
  std::function<Error(const std::filesystem::path& program)> restart;
};

// The program's configuration: the build's update endpoint, public key and version.
UpdaterSettings updater_settings_from_build();

// What the program does before every restart into an installed update: the restart replaces the
// process by exec, which skips the shutdown where the program saves its state (the main window's
// size and place). Empty: nothing. Process-wide, set at start-up.
void set_before_restart(std::function<void()> prepare);

class Updater {
 public:
  // Fails with a text containing "not configured" when no endpoint or no public key is set.
  static Result<Updater> create(UpdaterSettings settings);

  // The manifest's update when its version ranks above the running one; none otherwise.
  Result<std::optional<UpdateRecord>> check() const;

  // The package bytes, returned only after their signature verified. `on_chunk` is called once per
  // received chunk; `on_done` once the transfer ended, before the verification.
  Result<std::vector<std::uint8_t>> download(const UpdateRecord& update, const ChunkCallback& on_chunk,
                                             const std::function<void()>& on_done = {}) const;

  // Verifies the package again, checks that it is a program for this machine, records the trial, then
  // replaces the installed program with it, keeping the replaced one beside it.
  Status install(const UpdateRecord& update, std::span<const std::uint8_t> package) const;

  // Runs the program's preparation, then starts the installed program (`version`) in place of this
  // process, on trial; returns only with the failure, after putting the replaced program back.
  // `ready_to_exec`, when given, is asked right before the exec; its error is returned as it is.
  Error restart(const std::string& version = {}, const std::function<Status()>& ready_to_exec = {}) const;

  // The update that failed its trial on this machine and is therefore not offered, while it still
  // ranks above the running program; none otherwise.
  std::optional<std::string> rolled_back_version() const;

  // The signature check of download and install.
  Status verify(const UpdateRecord& update, std::span<const std::uint8_t> package) const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  Updater(UpdaterSettings settings, MinisignPublicKey key, SemVer current)
      : settings_(std::move(settings)), key_(key), current_(std::move(current)) {}

  UpdaterSettings settings_;
  MinisignPublicKey key_;
  SemVer current_;
};

}  // namespace zavo_crm_lib
