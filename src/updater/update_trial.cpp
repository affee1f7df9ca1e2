#include "updater/update_trial.hpp"

#include <csignal>
#include <cstring>
#include <vector>

#include <sys/wait.h>

#include "common/json_read.hpp"
#include "updater/semver.hpp"

namespace zavo_crm_lib {

namespace {

std::optional<Json> parse_object(std::string_view text) {
  auto j = parse_json(text);
  if (!j.ok() || !j->is_object()) return std::nullopt;
  return std::move(j.value());
}

std::string text_member(const Json& j, const char* name) {
  auto it = j.find(name);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A member that is true only where it is the JSON value true.
bool flag_member(const Json& j, const char* name) {
  auto it = j.find(name);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

std::string seconds_text(std::chrono::milliseconds d) {
  auto ms = d.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

std::string trial_record_text(const TrialRecord& r) {
  OrderedJson j = OrderedJson::object();
  j["version"] = r.version;
  j["replacedVersion"] = r.replaced_version;
  j["pid"] = r.pid;
  j["started"] = r.started;
  j["watcher"] = r.watcher;
  j["quit"] = r.quit;
  return j.dump() + "\n";
}

std::optional<TrialRecord> parse_trial_record(std::string_view text) {
  auto j = parse_object(text);
  if (!j) return std::nullopt;
  TrialRecord r;
  r.version = text_member(*j, "version");
  r.replaced_version = text_member(*j, "replacedVersion");
  auto pid = j->find("pid");
  if (pid == j->end() || !pid->is_number_integer() || pid->get<long>() <= 0 || r.version.empty()) return std::nullopt;
  r.pid = pid->get<long>();
  r.started = flag_member(*j, "started");
  auto watcher = j->find("watcher");
  if (watcher != j->end() && watcher->is_number_integer() && watcher->get<long>() > 0) r.watcher = watcher->get<long>();
  r.quit = flag_member(*j, "quit");
  return r;
}

std::string rollback_record_text(const RollbackRecord& r) {
  OrderedJson j = OrderedJson::object();
  j["version"] = r.version;
  j["replacedVersion"] = r.replaced_version;
  j["reason"] = r.reason;
  return j.dump() + "\n";
}

std::optional<RollbackRecord> parse_rollback_record(std::string_view text) {
  auto j = parse_object(text);
  if (!j) return std::nullopt;
  RollbackRecord r{text_member(*j, "version"), text_member(*j, "replacedVersion"), text_member(*j, "reason")};
  if (r.version.empty()) return std::nullopt;
  return r;
}

std::string mislabelled_record_text(const MislabelledRecord& r) {
  OrderedJson j = OrderedJson::object();
  j["version"] = r.version;
  j["reported"] = r.reported;
  return j.dump() + "\n";
}

std::optional<MislabelledRecord> parse_mislabelled_record(std::string_view text) {
  auto j = parse_object(text);
  if (!j) return std::nullopt;
  MislabelledRecord r{text_member(*j, "version"), text_member(*j, "reported")};
  if (r.version.empty()) return std::nullopt;
  return r;
}

TrialLimits program_trial_limits() { return TrialLimits{}; }

TrialVerdict judge_trial(const TrialView& v, const TrialLimits& limits) {
  if (!v.record_present) return TrialVerdict::confirmed;
  if (v.program_ended) return v.quit ? TrialVerdict::quit : TrialVerdict::ended;
  if (!v.started && v.elapsed >= limits.start) return TrialVerdict::not_started;
  if (v.elapsed >= limits.confirm) return TrialVerdict::not_confirmed;
  return TrialVerdict::watching;
}

std::string trial_failure_reason(TrialVerdict verdict, std::optional<int> status, const TrialLimits& limits) {
  switch (verdict) {
    case TrialVerdict::ended: {
      std::string how;
      if (status && WIFEXITED(*status)) how = " (exit code " + std::to_string(WEXITSTATUS(*status)) + ")";
      else if (status && WIFSIGNALED(*status))
      {
        const char* name = sigabbrev_np(WTERMSIG(*status));
        how = " (signal " + std::to_string(WTERMSIG(*status)) + (name ? std::string(", SIG") + name : "") + ")";
      }
      return "it ended before it confirmed its start" + how;
    }
    case TrialVerdict::not_started:
      return "it did not start within " + seconds_text(limits.start);
    case TrialVerdict::not_confirmed:
      return "it did not confirm its start within " + seconds_text(limits.confirm);
    default:
      return {};
  }
}

std::optional<int> exit_status_from_stat(std::string_view stat) {
  // The command name in parentheses may hold spaces and parentheses: the fields follow the last ')'.
  auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> fields;
  std::size_t at = close + 1;
  while (at < stat.size()) {
    while (at < stat.size() && (stat[at] == ' ' || stat[at] == '\n')) ++at;
    auto end = at;
    while (end < stat.size() && stat[end] != ' ' && stat[end] != '\n') ++end;
    if (end > at) fields.push_back(stat.substr(at, end - at));
    at = end;
  }
  // fields[0] is field 3 (the state); field 52 is the exit code.
  constexpr std::size_t kExitCode = 52 - 3;
  if (fields.size() <= kExitCode || fields[0] != "Z") return std::nullopt;
  int value = 0;
  for (char c : fields[kExitCode]) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool may_confirm_trial(const std::optional<TrialRecord>& record, long self_pid) {
  return !record || record->pid == self_pid;
}

TrialAtStart decide_trial_at_start(const std::optional<TrialRecord>& record, const TrialStartFacts& f) {
  if (!record) return TrialAtStart::none;
  const bool watched = record->watcher != 0 && f.watcher_runs;
  if (record->pid == f.self_pid && watched) return TrialAtStart::own;
  if (record->pid != f.self_pid && f.process_runs) {
    // No watcher yet: that process is putting the package in place and starts one before its exec.
    if (record->watcher == 0 || watched) return TrialAtStart::leave_to_other;
    return TrialAtStart::rewatch_other;
  }
  // The process on trial is gone (or its id now names this start after the machine stopped).
  if (!f.update_in_place) return TrialAtStart::call_off;
  // A release that got past its start and was then cut off unconfirmed is not run again on trial: a
  // till that showed an empty window is switched off, and the next start must bring the old program,
  // not two more minutes of the same. Before its start it never had its trial; after a quit the user
  // ended it, and it gets its trial again.
  if (!record->started || record->quit) return TrialAtStart::resume;
  return TrialAtStart::roll_back;
}

bool is_mislabelled_version(std::string_view offered, const std::optional<MislabelledRecord>& mislabelled) {
  if (!mislabelled) return false;
  auto a = parse_semver(offered), b = parse_semver(mislabelled->version);
  if (!a.ok() || !b.ok()) return offered == mislabelled->version;
  return compare_semver(*a, *b) == 0;
}

bool is_rolled_back_version(std::string_view offered, const std::optional<RollbackRecord>& rollback) {
  if (!rollback) return false;
  auto a = parse_semver(offered), b = parse_semver(rollback->version);
  if (!a.ok() || !b.ok()) return offered == rollback->version;
  return compare_semver(*a, *b) == 0;
}

std::optional<std::string> rolled_back_status(const std::optional<RollbackRecord>& rollback,
                                              std::string_view running_version) {
  if (!rollback) return std::nullopt;
  auto failed = parse_semver(rollback->version), running = parse_semver(running_version);
  if (!failed.ok() || !running.ok() || compare_semver(*failed, *running) <= 0) return std::nullopt;
  return rollback->version;
}

}  // namespace zavo_crm_lib
