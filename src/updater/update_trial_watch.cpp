#include "updater/update_trial_watch.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/logging.hpp"
#include "records/atomic_write.hpp"
#include "records/file_io.hpp"
#include "updater/installer.hpp"

extern char** environ;

namespace zavo_crm_lib {

namespace {

constexpr const char* kWatchArgument = "--watch-update-trial";
// How long the old program waits for the watcher to hold it before it gives the restart up.
constexpr int kWatcherReadyMs = 5000;
constexpr int kLookMs = 100;

std::filesystem::path beside(const std::filesystem::path& program, const char* suffix) {
  return program.parent_path() / ("." + program.filename().string() + suffix);
}

// Through the system calls: glibc 2.36's wrappers are declared without C linkage.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int signal_pidfd(int pidfd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)); }

// Whether the process runs the installed program (an id reused by another program after the machine
// stopped during a trial is not the trial's process).
bool runs_program(long pid, const std::filesystem::path& program) {
  if (pid <= 0) return false;
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
  if (ec) return false;
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
  return exe == program.string();
}

// The wait status of the ended process while it is still a zombie (its parent has not collected it).
std::optional<int> end_status(int proc_dir) {
  if (proc_dir < 0) return std::nullopt;
  int fd = ::openat(proc_dir, "stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[4096];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  return exit_status_from_stat(std::string_view(buf, static_cast<std::size_t>(n)));
}

bool wait_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

}  // namespace

std::filesystem::path trial_record_path(const std::filesystem::path& program) {
  return beside(program, ".trial.json");
}
std::filesystem::path rollback_record_path(const std::filesystem::path& program) {
  return beside(program, ".rolled-back.json");
}

std::optional<TrialRecord> read_trial_record(const std::filesystem::path& program) {
  auto text = read_file_bytes(trial_record_path(program));
  return text.ok() ? parse_trial_record(*text) : std::nullopt;
}

std::optional<RollbackRecord> read_rollback_record(const std::filesystem::path& program) {
  auto text = read_file_bytes(rollback_record_path(program));
  return text.ok() ? parse_rollback_record(*text) : std::nullopt;
}

Status begin_update_trial(const std::filesystem::path& program, const std::string& version,
                          const std::string& replaced_version, const std::vector<std::string>& args) {
  TrialRecord record{version, replaced_version, static_cast<long>(::getpid()), false};
  if (auto s = write_file_atomically(trial_record_path(program), trial_record_text(record)); !s.ok()) return s;

  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    call_off_update_trial(program);
    return err(std::string("unable to start the update's watcher: ") + std::strerror(errno));
  }
  // Everything the child needs is made before the fork: between a fork of a process with threads and
  // its exec only async-signal-safe calls are made.
  std::vector<std::string> watch_args = {"zavo-crm-update-watcher", kWatchArgument, program.string(),
                                         std::to_string(record.pid), std::to_string(ready[1])};
  watch_args.insert(watch_args.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : watch_args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Forked twice: the watcher is no child of the program, so the program never has to collect it,
  // and it stays when the program's image is replaced or the program ends. _Fork runs no library's
  // fork handlers, which could wait for a lock that another of the program's threads holds.
  pid_t child = ::_Fork();
  if (child == 0) {
    if (::_Fork() == 0) {
      ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
      ::fcntl(ready[1], F_SETFD, 0);
      ::execve("/proc/self/exe", argv.data(), environ);
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  if (child > 0) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  char byte = 0;
  const bool held = child > 0 && wait_readable(ready[0], kWatcherReadyMs) && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (!held) {
    call_off_update_trial(program);
    return err("unable to start the update's watcher");
  }
  return {};
}

void call_off_update_trial(const std::filesystem::path& program) { (void)::unlink(trial_record_path(program).c_str()); }

bool is_trial_watcher(const std::vector<std::string>& args) { return args.size() >= 5 && args[1] == kWatchArgument; }

void run_trial_watcher(const std::vector<std::string>& args, const TrialLimits& limits) {
  const std::filesystem::path program = args[2];
  const long pid = std::strtol(args[3].c_str(), nullptr, 10);
  const int ready = static_cast<int>(std::strtol(args[4].c_str(), nullptr, 10));
  const std::vector<std::string> program_args(args.begin() + 5, args.end());
  const auto start = std::chrono::steady_clock::now();

  int pidfd = pid > 0 ? open_pidfd(static_cast<pid_t>(pid)) : -1;
  if (pidfd < 0) std::_Exit(1);  // the old program sees no ready byte and gives the restart up
  const std::string proc = "/proc/" + std::to_string(pid);
  int proc_dir = ::open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  (void)!::write(ready, "1", 1);
  ::close(ready);

  std::optional<TrialRecord> record;
  TrialVerdict verdict = TrialVerdict::watching;
  bool ended = false;
  for (;;) {
    ended = wait_readable(pidfd, 0);
    record = read_trial_record(program);
    TrialView view;
    view.record_present = record && record->pid == pid;
    view.started = view.record_present && record->started;
    view.program_ended = ended;
    view.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    verdict = judge_trial(view, limits);
    if (verdict == TrialVerdict::confirmed) std::_Exit(0);
    if (verdict != TrialVerdict::watching) break;
    (void)wait_readable(pidfd, kLookMs);
  }

  std::optional<int> status = ended ? end_status(proc_dir) : std::nullopt;
  if (!ended) {
    (void)signal_pidfd(pidfd, SIGKILL);
    (void)wait_readable(pidfd, 10'000);
  }
  const std::string reason = trial_failure_reason(verdict, status, limits);
  logger()->warn("update {} failed its trial: {}; {} is put back and started", record->version, reason,
                 record->replaced_version);
  if (auto back = put_back_replaced_program(program); !back.ok()) {
    logger()->error("update {} failed its trial and the program it replaced could not be put back: {}",
                    record->version, back.error());
    call_off_update_trial(program);
    std::_Exit(1);
  }
  if (auto s = write_file_atomically(rollback_record_path(program),
                           rollback_record_text({record->version, record->replaced_version, reason}));
      !s.ok())
    logger()->warn("the failed update is not remembered: {}", s.error());
  call_off_update_trial(program);
  auto failed = exec_program(program, program_args);
  logger()->error("the program an update replaced could not be started: {}", failed.text);
  std::_Exit(1);
}

void mark_update_trial_started(const std::filesystem::path& program) {
  auto record = read_trial_record(program);
  if (!record || record->pid != static_cast<long>(::getpid()) || record->started) return;
  record->started = true;
  (void)write_file_atomically(trial_record_path(program), trial_record_text(*record));
}

std::optional<TrialRecord> update_trial_of_another_process(const std::filesystem::path& program) {
  auto record = read_trial_record(program);
  if (!record || record->pid == static_cast<long>(::getpid()) || !runs_program(record->pid, program))
    return std::nullopt;
  return record;
}

std::optional<std::string> confirm_update_trial(const std::filesystem::path& program) {
  auto record = read_trial_record(program);
  const long self = static_cast<long>(::getpid());
  if (!may_confirm_trial(record, self, record && runs_program(record->pid, program))) return std::nullopt;
  // The record goes first: a watcher that sees it gone stands down before the kept program is gone.
  call_off_update_trial(program);
  discard_replaced_program(program);
  if (!record) return std::nullopt;
  logger()->info("update {} works; the program it replaced is removed", record->version);
  return record->version;
}

}  // namespace zavo_crm_lib
