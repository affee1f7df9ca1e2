// The trial of an installed update, as the processes live it. The restart replaces the program's image
// in place by exec, so the trial is watched from outside: right before the exec the old program writes
// the trial record beside the installed one and starts a watcher, a fresh process of the old program's
// own file (detached from it, so that it outlives it) that holds a pidfd of the program. The new program
// marks the record when it reaches its own start and removes it, with the kept program, once it works.
// When the program ends before that, or a limit passes, the watcher ends it if needed, puts the kept
// program back, remembers the failed version and becomes the old program by exec.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "updater/update_trial.hpp"

namespace zavo_crm_lib {

std::filesystem::path trial_record_path(const std::filesystem::path& program);
std::filesystem::path rollback_record_path(const std::filesystem::path& program);
std::optional<TrialRecord> read_trial_record(const std::filesystem::path& program);
std::optional<RollbackRecord> read_rollback_record(const std::filesystem::path& program);

// In the old program right before the exec: records the trial of `version` for this process and starts
// the watcher, which restarts the old program with `args` on a failure. Returns once the watcher holds
// the program; an error when it could not be started (nothing is left behind then).
Status begin_update_trial(const std::filesystem::path& program, const std::string& version,
                          const std::string& replaced_version, const std::vector<std::string>& args);

// The exec failed: the trial record goes, and with it the watcher, which takes that as the end.
void call_off_update_trial(const std::filesystem::path& program);

// Whether this process was started as a trial's watcher (its arguments), and the watcher itself, which
// never returns: it ends the process or replaces it by the old program.
bool is_trial_watcher(const std::vector<std::string>& args);
[[noreturn]] void run_trial_watcher(const std::vector<std::string>& args, const TrialLimits& limits = {});

// In every start of the program, first thing: the process on trial marks that it reached its own start.
void mark_update_trial_started(const std::filesystem::path& program);

// The trial that another live process runs, if any.
std::optional<TrialRecord> update_trial_of_another_process(const std::filesystem::path& program);

// In the primary instance at its confirmation point: ends the trial (when may_confirm_trial allows) and
// removes the kept program. Returns the confirmed version when a trial ended here.
std::optional<std::string> confirm_update_trial(const std::filesystem::path& program);

}  // namespace zavo_crm_lib
