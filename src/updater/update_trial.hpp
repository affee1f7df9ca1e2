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
  long watcher = 0;              // the watcher of that process; 0 while the package is being put in place
  bool quit = false;             // the process on trial ended by the user's quit, not by a failure
};

// Beside the installed program (zavo-crm -> .zavo-crm.mislabelled.json): the last update whose program
// reported another version than the manifest named. That manifest version is not installed again.
struct MislabelledRecord {
  std::string version;   // the version the manifest offered
  std::string reported;  // the version the installed program reports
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
std::string mislabelled_record_text(const MislabelledRecord& r);
std::optional<MislabelledRecord> parse_mislabelled_record(std::string_view text);

// How long a trial may take. The start limit covers the way from the exec through the system's loader
// to the program's own start, which takes well under a second on a till; the confirmation limit covers
// the rest of the start-up, the web engine's load and the first page's commit.
struct TrialLimits {
  std::chrono::milliseconds start{10'000};
  std::chrono::milliseconds confirm{120'000};
};

// The limits of every trial the program watches, also of a trial resumed after the machine stopped.
TrialLimits program_trial_limits();

// What the watcher sees at one look.
struct TrialView {
  bool record_present = false;  // the trial record still names the watched process
  bool started = false;         // ... and says that it reached its own start
  bool program_ended = false;   // the watched process has ended
  std::chrono::milliseconds elapsed{0};
  bool quit = false;            // the record says the process ended by the user's quit
};

enum class TrialVerdict { watching, confirmed, quit, ended, not_started, not_confirmed };

// A record that is gone means the trial is over: confirmed, or the restart was called off. An end
// that the record marks as the user's quit leaves the trial to the next start. Any other end before
// that fails the trial, whatever the exit code; so does a limit passed.
TrialVerdict judge_trial(const TrialView& view, const TrialLimits& limits);

// The reason of a failed verdict for the log and the rollback record. `end_status` is the ended
// process's wait status when it could still be read.
std::string trial_failure_reason(TrialVerdict verdict, std::optional<int> end_status, const TrialLimits& limits);

// The wait status of an ended process from the text of its /proc/<pid>/stat (field 52, Linux 3.5 on).
std::optional<int> exit_status_from_stat(std::string_view stat);

// Whether the primary instance, at its confirmation point, ends the trial and removes the kept program:
// no trial, or its own. A trial of another process is never confirmed here: a start that finds one
// whose process is gone has taken it over (decide_trial_at_start) before it got this far.
bool may_confirm_trial(const std::optional<TrialRecord>& record, long self_pid);

// What a start of the program finds about a trial record beside it.
struct TrialStartFacts {
  long self_pid = 0;
  bool process_runs = false;     // the record's process runs the installed program
  bool watcher_runs = false;     // the record's watcher still watches
  bool update_in_place = false;  // a kept program is beside the installed one, and is another file
};

enum class TrialAtStart {
  none,            // no trial: start as usual
  own,             // this process is on trial under its watcher: it notes its start
  leave_to_other,  // another live process is on trial (or putting the package in place): this start ends
  rewatch_other,   // another live process is on trial and its watcher is gone: a new watcher, then end
  call_off,        // the package never replaced the program: the record and the kept link go
  resume,          // the process on trial is gone before its start or after the user's quit: this start
                   // takes the trial over under a new watcher with the same limits
  roll_back,       // the process on trial is gone after its start, unconfirmed and not quit (the
                   // computer was switched off, or it and its watcher were killed): the kept program
                   // is put back at once and this start becomes it
};

TrialAtStart decide_trial_at_start(const std::optional<TrialRecord>& record, const TrialStartFacts& facts);

// Whether an offered version is passed over because its program reported another version here.
bool is_mislabelled_version(std::string_view offered, const std::optional<MislabelledRecord>& mislabelled);

// Whether an offered version is passed over: it is the one that failed its trial. A later version is
// offered as usual.
bool is_rolled_back_version(std::string_view offered, const std::optional<RollbackRecord>& rollback);

// The version the update status reports as rolled back: the failed one while it still ranks above the
// running program (a later update that worked makes it history).
std::optional<std::string> rolled_back_status(const std::optional<RollbackRecord>& rollback,
                                              std::string_view running_version);

}  // namespace zavo_crm_lib
