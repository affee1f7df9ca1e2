// The trial of an installed update, as decisions and records without any input or output: a new
// program is on trial from its restart until it confirms that it works (its main window built and its
// first page committed). Until then the program it replaced is kept beside it; a watcher outside the
// program puts that one back and starts it when the trial fails, and the failed version is remembered
// so that it is not installed again.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zavo_crm_lib {

// Beside the installed program (zavo-crm -> .zavo-crm.trial.json): the trial in progress.
struct TrialRecord {
  std::string version;           // the update on trial
  std::string replaced_version;  // the program it replaced, which comes back on a failure
  long pid = 0;                  // the process that runs the update (the same before and after the exec)
  bool started = false;          // the update reached its own start (past the system's loader)
};

// Beside the installed program (zavo-crm -> .zavo-crm.rolled-back.json): the last update that failed.
struct RollbackRecord {
  std::string version;           // the update that failed its trial
  std::string replaced_version;  // the program that was put back
  std::string reason;            // what the watcher saw, as logged
};

std::string trial_record_text(const TrialRecord& r);
std::optional<TrialRecord> parse_trial_record(std::string_view text);
std::string rollback_record_text(const RollbackRecord& r);
std::optional<RollbackRecord> parse_rollback_record(std::string_view text);

// How long a trial may take. The start limit covers the way from the exec through the system's loader
// to the program's own start, which takes well under a second on a till; the confirmation limit covers
// the rest of the start-up, the web engine's load and the first page's commit.
struct TrialLimits {
  std::chrono::milliseconds start{10'000};
  std::chrono::milliseconds confirm{120'000};
};

// What the watcher sees at one look.
struct TrialView {
  bool record_present = false;  // the trial record still names the watched process
  bool started = false;         // ... and says that it reached its own start
  bool program_ended = false;   // the watched process has ended
  std::chrono::milliseconds elapsed{0};
};

enum class TrialVerdict { watching, confirmed, ended, not_started, not_confirmed };

// A record that is gone means the trial is over: confirmed, or the restart was called off. An end
// before that fails the trial, whatever the exit code; so does a limit passed.
TrialVerdict judge_trial(const TrialView& view, const TrialLimits& limits);

// The reason of a failed verdict for the log and the rollback record. `end_status` is the ended
// process's wait status when it could still be read.
std::string trial_failure_reason(TrialVerdict verdict, std::optional<int> end_status, const TrialLimits& limits);

// The wait status of an ended process from the text of its /proc/<pid>/stat (field 52, Linux 3.5 on).
std::optional<int> exit_status_from_stat(std::string_view stat);

// Whether the primary instance, at its confirmation point, removes the kept program: no trial, its own
// trial, or a trial whose process no longer runs the program (the machine stopped during it). A trial
// that another process still runs is left to that process.
bool may_confirm_trial(const std::optional<TrialRecord>& record, long self_pid, bool record_process_runs);

// Whether an offered version is passed over: it is the one that failed its trial. A later version is
// offered as usual.
bool is_rolled_back_version(std::string_view offered, const std::optional<RollbackRecord>& rollback);

// The version the update status reports as rolled back: the failed one while it still ranks above the
// running program (a later update that worked makes it history).
std::optional<std::string> rolled_back_status(const std::optional<RollbackRecord>& rollback,
                                              std::string_view running_version);

}  // namespace zavo_crm_lib
