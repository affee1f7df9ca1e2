// The trial of an installed update, as the processes live it. The restart replaces the program's image
// in place by exec, so the trial is watched from outside: right before the exec the old program writes
// the trial record beside the installed one and starts a watcher, a fresh process of the old program's
// own file (detached from it, so that it outlives it) that holds a pidfd of the program and traces it,
// to learn its exit code or signal before anybody collects it (trial_tracer.hpp). The new program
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
std::filesystem::path mislabelled_record_path(const std::filesystem::path& program);
std::optional<TrialRecord> read_trial_record(const std::filesystem::path& program);
std::optional<RollbackRecord> read_rollback_record(const std::filesystem::path& program);
std::optional<MislabelledRecord> read_mislabelled_record(const std::filesystem::path& program);

// In the old program before the package replaces it: records the trial of `version` for this process,
// not yet watched, so that a machine that stops at any later moment leaves a record of what to do
// with the kept program. Nothing is left behind when it cannot be written.
Status record_update_trial(const std::filesystem::path& program, const std::string& version,
                           const std::string& replaced_version);

// In the old program right before the exec: starts the watcher of this process's trial (recorded now
// when record_update_trial was not called), which restarts the old program with `args` on a failure.
// Returns once the watcher holds the program; an error when it could not be started.
Status begin_update_trial(const std::filesystem::path& program, const std::string& version,
                          const std::string& replaced_version, const std::vector<std::string>& args);

// The exec failed or was not made: the trial record goes, and with it the watcher, which takes that
// as the end.
void call_off_update_trial(const std::filesystem::path& program);

// Whether this process was started as a trial's watcher (its arguments), and the watcher itself, which
// never returns: it ends the process or replaces it by the old program.
bool is_trial_watcher(const std::vector<std::string>& args);
[[noreturn]] void run_trial_watcher(const std::vector<std::string>& args,
                                    const TrialLimits& limits = program_trial_limits());

// In every start of the program, first thing: what the trial record beside it asks of this start. The
// process on trial notes that it reached its own start; a trial whose process is gone unconfirmed is
// taken over by this start under a new watcher; a trial of another live process whose watcher is gone
// gets a new watcher. False: another live process runs an update on trial, and this start ends.
bool take_up_update_trial(const std::filesystem::path& program);

// The program is quitting at the user's wish: a trial of this process (after its own start) is left
// to the next start instead of being judged a failure.
void note_update_trial_quit(const std::filesystem::path& program);

// In the primary instance at its confirmation point: ends this process's trial and removes the kept
// program. A program that reports another version (`running_version`) than the trial names is kept,
// and that version is remembered so that it is not installed again. Returns the confirmed version
// when a trial ended here.
std::optional<std::string> confirm_update_trial(const std::filesystem::path& program,
                                                const std::string& running_version);

}  // namespace zavo_crm_lib
