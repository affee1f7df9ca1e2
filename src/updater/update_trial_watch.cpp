#include "updater/update_trial_watch.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/logging.hpp"
#include "records/atomic_write.hpp"
#include "records/file_io.hpp"
#include "updater/semver.hpp"
#include "updater/installer.hpp"
#include "updater/trial_tracer.hpp"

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

// Every change of the trial record, and every decision taken on it, holds the install folder's lock:
// a start, the watcher and the program on trial never act on a record that another of them is about
// to change (a confirmation that removes it while a new watcher registers, for example).
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& program) {
    const auto dir = program.parent_path().empty() ? std::filesystem::path(".") : program.parent_path();
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

// A record is written whole or not at all: a failed write leaves no temporary file beside it.
Status write_record(const std::filesystem::path& path, const std::string& text) {
  Status written = write_file_atomically(path, text);
  if (!written.ok()) (void)::unlink(temporary_path_for(path).c_str());
  return written;
}

std::optional<std::vector<std::string>> arguments_of(long pid) {
  auto all = read_file_bytes("/proc/" + std::to_string(pid) + "/cmdline");
  if (!all.ok() || all->empty()) return std::nullopt;
  std::vector<std::string> args;
  std::size_t at = 0;
  while (at < all->size()) {
    auto end = all->find('\0', at);
    if (end == std::string::npos) end = all->size();
    args.push_back(all->substr(at, end - at));
    at = end + 1;
  }
  return args;
}

// Whether `pid` is a live watcher of the trial of `program`.
bool watcher_runs(long pid, const std::filesystem::path& program) {
  if (pid <= 0) return false;
  auto args = arguments_of(pid);
  return args && args->size() >= 3 && (*args)[1] == kWatchArgument && (*args)[2] == program.string();
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The update is in place: the program it replaced is kept beside it, as another file.
bool update_in_place(const std::filesystem::path& program) {
  const auto kept = replaced_program_path(program);
  struct stat st {};
  return ::lstat(kept.c_str(), &st) == 0 && !same_file(kept, program);
}

// Starts a watcher of the trial that process `pid` runs, which restarts the old program with `args` on
// a failure; returns once the watcher holds the process and has put its own id into the record. The
// watcher runs the code of `watcher_program`: the old program's, which is known to work (this process's
// own file before the exec, the kept program when a start takes a trial up). It traces thread `tid` of
// the process (the one that makes the exec, or the main thread), to read how the process ends.
Status start_trial_watcher(const std::filesystem::path& program, long pid, long tid, const std::vector<std::string>& args,
                           const std::string& watcher_program) {
  // ready: the watcher holds the process; who: the watcher's id, from the process between; go: this
  // process allows the watcher to trace it.
  int ready[2] = {-1, -1}, who[2] = {-1, -1}, go[2] = {-1, -1};
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(who, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0) {
    const int e = errno;
    for (int fd : {ready[0], ready[1], who[0], who[1], go[0], go[1]})
      if (fd >= 0) ::close(fd);
    return err(std::string("unable to start the update's watcher: ") + std::strerror(e));
  }
  // Everything the child needs is made before the fork: between a fork of a process with threads and
  // its exec only async-signal-safe calls are made. The descriptors and the thread to trace travel in
  // one argument, "<ready>,<go>,<tid>": a watcher of an older build reads only the first.
  std::vector<std::string> watch_args = {"zavo-crm-update-watcher", kWatchArgument, program.string(), std::to_string(pid),
                                         std::to_string(ready[1]) + "," + std::to_string(go[0]) + "," + std::to_string(tid)};
  watch_args.insert(watch_args.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : watch_args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Forked twice: the watcher is no child of the program, so the program never has to collect it,
  // and it stays when the program's image is replaced or the program ends. _Fork runs no library's
  // fork handlers, which could wait for a lock that another of the program's threads holds.
  pid_t child = ::_Fork();
  if (child == 0) {
    pid_t watcher = ::_Fork();
    if (watcher == 0) {
      ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
      ::fcntl(ready[1], F_SETFD, 0);
      ::fcntl(go[0], F_SETFD, 0);
      ::execve(watcher_program.c_str(), argv.data(), environ);
      ::_exit(127);
    }
    if (watcher > 0) (void)!::write(who[1], &watcher, sizeof watcher);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(who[1]);
  ::close(go[0]);
  if (child > 0) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid_t watcher = 0;
  const bool known = child > 0 && ::read(who[0], &watcher, sizeof watcher) == static_cast<ssize_t>(sizeof watcher) && watcher > 0;
  ::close(who[0]);
  // Where the system lets only a process's ancestors trace it, this process names its watcher; the
  // watcher waits for that before it traces (elsewhere the call is refused and changes nothing).
  if (known && pid == static_cast<long>(::getpid())) (void)::prctl(PR_SET_PTRACER, static_cast<unsigned long>(watcher), 0, 0, 0);
  (void)!::write(go[1], "1", 1);
  ::close(go[1]);
  char byte = 0;
  const bool held = known && wait_readable(ready[0], kWatcherReadyMs) && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (!held) return err("unable to start the update's watcher");
  return {};
}

// Ends every other process that runs the same file as `program` (a second start of a release that
// hangs in the system's loader, for example): the rollback takes that file away from under them.
void end_other_copies(const std::filesystem::path& program, long watched) {
  struct stat target {};
  if (::stat(program.c_str(), &target) != 0) return;
  DIR* proc = ::opendir("/proc");
  if (!proc) return;
  const long self = static_cast<long>(::getpid());
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end || pid == self || pid == watched) continue;
    struct stat st {};
    const std::string exe = "/proc/" + std::string(e->d_name) + "/exe";
    if (::stat(exe.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
      logger()->warn("another copy of the failed update (process {}) is ended with it", pid);
      (void)::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
  ::closedir(proc);
}

// Puts the kept program back, remembers the failed version and becomes the old program by exec with
// `args`. Returns only when the kept program could not be put back (nothing is changed then) or the
// exec failed.
void roll_back(const std::filesystem::path& program, const TrialRecord& record, const std::string& reason,
               const std::vector<std::string>& args) {
  logger()->warn("update {} failed its trial: {}; {} is put back and started", record.version, reason,
                 record.replaced_version);
  {
    FolderLock lock(program);
    if (auto back = put_back_replaced_program(program); !back.ok()) {
      logger()->error("update {} failed its trial and the program it replaced could not be put back: {}",
                      record.version, back.error());
      return;
    }
    if (auto s = write_record(rollback_record_path(program),
                              rollback_record_text({record.version, record.replaced_version, reason}));
        !s.ok())
      logger()->warn("the failed update is not remembered: {}", s.error());
    call_off_update_trial(program);
  }
  auto failed = exec_program(program, args);
  logger()->error("the program an update replaced could not be started: {}", failed.text);
}

}  // namespace

std::filesystem::path trial_record_path(const std::filesystem::path& program) {
  return beside(program, ".trial.json");
}
std::filesystem::path rollback_record_path(const std::filesystem::path& program) {
  return beside(program, ".rolled-back.json");
}
std::filesystem::path mislabelled_record_path(const std::filesystem::path& program) {
  return beside(program, ".mislabelled.json");
}

std::optional<TrialRecord> read_trial_record(const std::filesystem::path& program) {
  auto text = read_file_bytes(trial_record_path(program));
  return text.ok() ? parse_trial_record(*text) : std::nullopt;
}

std::optional<RollbackRecord> read_rollback_record(const std::filesystem::path& program) {
  auto text = read_file_bytes(rollback_record_path(program));
  return text.ok() ? parse_rollback_record(*text) : std::nullopt;
}

std::optional<MislabelledRecord> read_mislabelled_record(const std::filesystem::path& program) {
  auto text = read_file_bytes(mislabelled_record_path(program));
  return text.ok() ? parse_mislabelled_record(*text) : std::nullopt;
}

Status record_update_trial(const std::filesystem::path& program, const std::string& version,
                           const std::string& replaced_version) {
  FolderLock lock(program);
  return write_record(trial_record_path(program),
                      trial_record_text({version, replaced_version, static_cast<long>(::getpid()), false, 0, false}));
}

Status begin_update_trial(const std::filesystem::path& program, const std::string& version,
                          const std::string& replaced_version, const std::vector<std::string>& args) {
  const long self = static_cast<long>(::getpid());
  {
    FolderLock lock(program);
    auto record = read_trial_record(program);
    if (!record || record->pid != self) {
      if (auto s = write_record(trial_record_path(program), trial_record_text({version, replaced_version, self, false, 0, false}));
          !s.ok())
        return s;
    }
  }
  // The thread that calls this makes the exec, and becomes the process's main thread by it.
  const long thread = static_cast<long>(::gettid());
  if (auto s = start_trial_watcher(program, self, thread, args, "/proc/self/exe"); !s.ok()) {
    call_off_update_trial(program);
    return s;
  }
  return {};
}

void call_off_update_trial(const std::filesystem::path& program) { (void)::unlink(trial_record_path(program).c_str()); }

bool is_trial_watcher(const std::vector<std::string>& args) { return args.size() >= 5 && args[1] == kWatchArgument; }

namespace {

// The watcher's descriptors and the thread to trace, from "<ready>,<go>,<tid>" (an older starter gives
// only "<ready>").
struct WatcherLinks {
  int ready = -1;
  int go = -1;
  long tid = 0;
};

WatcherLinks watcher_links(const std::string& text) {
  WatcherLinks links;
  char* end = nullptr;
  links.ready = static_cast<int>(std::strtol(text.c_str(), &end, 10));
  if (*end == ',') links.go = static_cast<int>(std::strtol(end + 1, &end, 10));
  if (*end == ',') links.tid = std::strtol(end + 1, &end, 10);
  return links;
}

// Traces the process on trial once its starter allows it. Refused (a system that forbids it, a
// starter of an older build): the end is read from the process's state while it is a zombie, which
// its parent may have collected first.
void trace_trial(TrialTracer& tracer, const WatcherLinks& links, long pid) {
  if (links.go < 0 || links.tid <= 0) return;
  char byte = 0;
  const bool allowed = wait_readable(links.go, kWatcherReadyMs) && ::read(links.go, &byte, 1) == 1;
  ::close(links.go);
  Status traced = allowed ? tracer.seize(pid, links.tid) : Status(err("its starter did not answer"));
  if (!traced.ok())
    logger()->warn("the update's watcher cannot trace process {} ({}); its exit code is read only if it is still there",
                   pid, traced.error());
}

}  // namespace

void run_trial_watcher(const std::vector<std::string>& args, const TrialLimits& limits) {
  const std::filesystem::path program = args[2];
  const long pid = std::strtol(args[3].c_str(), nullptr, 10);
  const WatcherLinks links = watcher_links(args[4]);
  const std::vector<std::string> program_args(args.begin() + 5, args.end());
  const auto start = std::chrono::steady_clock::now();

  int pidfd = pid > 0 ? open_pidfd(static_cast<pid_t>(pid)) : -1;
  if (pidfd < 0) std::_Exit(1);  // the program sees no ready byte and gives the restart up
  const std::string proc = "/proc/" + std::to_string(pid);
  int proc_dir = ::open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  {
    // The record names its watcher, so that a later start can tell a watched trial from one whose
    // watcher is gone.
    FolderLock lock(program);
    auto record = read_trial_record(program);
    if (!record || record->pid != pid) std::_Exit(1);
    record->watcher = static_cast<long>(::getpid());
    if (!write_record(trial_record_path(program), trial_record_text(*record)).ok()) std::_Exit(1);
  }
  TrialTracer tracer;
  trace_trial(tracer, links, pid);
  (void)!::write(links.ready, "1", 1);
  ::close(links.ready);

  std::optional<TrialRecord> record;
  TrialVerdict verdict = TrialVerdict::watching;
  bool ended = false;
  for (;;) {
    // A report of the traced process is answered first thing, whatever else is looked at.
    ended = tracer.handle_reports() || wait_readable(pidfd, 0);
    record = read_trial_record(program);
    TrialView view;
    view.record_present = record && record->pid == pid;
    view.started = view.record_present && record->started;
    view.quit = view.record_present && record->quit;
    view.program_ended = ended;
    view.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    verdict = judge_trial(view, limits);
    if (verdict == TrialVerdict::confirmed) {
      tracer.release();
      std::_Exit(0);
    }
    if (verdict == TrialVerdict::quit) {
      logger()->info("update {} was quit during its trial; the trial goes on at the next start", record->version);
      std::_Exit(0);
    }
    if (verdict != TrialVerdict::watching) break;
    // Woken at once by a report of the traced process or the process's end; the record is looked at
    // every kLookMs.
    pollfd wake[2] = {{pidfd, POLLIN, 0}, {tracer.wake_fd(), POLLIN, 0}};
    if (::poll(wake, tracer.wake_fd() >= 0 ? 2 : 1, kLookMs) < 0 && errno != EINTR) break;
  }

  if (!ended) {
    (void)signal_pidfd(pidfd, SIGKILL);
    if (tracer.traced()) (void)tracer.wait_end(10'000);
    else (void)wait_readable(pidfd, 10'000);
  } else if (tracer.traced()) {
    // Ended (its pidfd says so) before its report was read: the report is there to be read.
    (void)tracer.wait_end(10'000);
  }
  std::optional<int> status = tracer.end_status();
  if (!status && ended) status = end_status(proc_dir);
  end_other_copies(program, pid);
  roll_back(program, *record, trial_failure_reason(verdict, status, limits), program_args);
  std::_Exit(1);
}

bool take_up_update_trial(const std::filesystem::path& program) {
  const long self = static_cast<long>(::getpid());
  std::optional<TrialRecord> record;
  TrialAtStart action = TrialAtStart::none;
  std::string why;
  {
    FolderLock lock(program);
    record = read_trial_record(program);
    if (!record) return true;
    TrialStartFacts facts;
    facts.self_pid = self;
    facts.process_runs = record->pid != self && runs_program(record->pid, program);
    facts.watcher_runs = watcher_runs(record->watcher, program);
    facts.update_in_place = update_in_place(program);
    action = decide_trial_at_start(record, facts);
    switch (action) {
      case TrialAtStart::none:
        return true;
      case TrialAtStart::own:
        if (!record->started) {
          record->started = true;
          (void)write_record(trial_record_path(program), trial_record_text(*record));
        }
        return true;
      case TrialAtStart::leave_to_other:
        logger()->info("update {} is on trial in process {}; this start leaves the start to it", record->version,
                       record->pid);
        return false;
      case TrialAtStart::call_off:
        // The machine stopped before the package replaced the program: the kept program is a second
        // name of the one that runs, and the update simply did not happen.
        call_off_update_trial(program);
        if (same_file(replaced_program_path(program), program)) discard_replaced_program(program);
        logger()->info("update {} did not replace the program before it stopped; it is called off", record->version);
        return true;
      case TrialAtStart::roll_back:
        break;
      case TrialAtStart::resume:
        why = record->quit ? "it was quit" : "it was cut off before its start";
        record->pid = self;
        record->started = true;
        record->watcher = 0;
        record->quit = false;
        if (auto s = write_record(trial_record_path(program), trial_record_text(*record)); !s.ok())
          why += "; its record could not be written: " + s.error();
        break;
      case TrialAtStart::rewatch_other:
        break;
    }
  }
  if (action == TrialAtStart::roll_back) {
    auto args = current_arguments();
    roll_back(program, *record, "it was cut off after its start, unconfirmed (the computer stopped, or it was ended with its watcher)",
              args.ok() ? *args : std::vector<std::string>{program.string()});
    return true;  // the old program could not be started in this process: this one goes on
  }
  if (action == TrialAtStart::rewatch_other) {
    auto args = arguments_of(record->pid);
    auto watching = args ? start_trial_watcher(program, record->pid, record->pid, *args, replaced_program_path(program).string()) : Status(err("its arguments are unknown"));
    if (watching.ok())
      logger()->warn("update {} is on trial in process {} without a watcher; a new one watches it", record->version,
                     record->pid);
    else
      logger()->warn("update {} is on trial in process {} without a watcher, and none could be started: {}",
                     record->version, record->pid, watching.error());
    return false;
  }
  // Resumed: this start is the process on trial, under a new watcher with the same limits.
  logger()->warn("update {} was not confirmed: {}; its trial goes on in this start", record->version, why);
  auto args = current_arguments();
  Status watching = args.ok() ? start_trial_watcher(program, self, static_cast<long>(::gettid()), *args, replaced_program_path(program).string()) : Status(err(args.error()));
  if (!watching.ok()) {
    // A trial nobody watches could hang for good: the program it replaced comes back instead.
    roll_back(program, *record, "its trial could not go on: " + watching.error(),
              args.ok() ? *args : std::vector<std::string>{program.string()});
    return true;
  }
  return true;
}

void note_update_trial_quit(const std::filesystem::path& program) {
  FolderLock lock(program);
  auto record = read_trial_record(program);
  if (!record || record->pid != static_cast<long>(::getpid()) || !record->started || record->quit) return;
  record->quit = true;
  if (auto s = write_record(trial_record_path(program), trial_record_text(*record)); !s.ok()) {
    logger()->warn("update {} is on trial and the quit could not be noted: {}", record->version, s.error());
    return;
  }
  logger()->info("update {} is on trial; the quit leaves its trial to the next start", record->version);
}

std::optional<std::string> confirm_update_trial(const std::filesystem::path& program,
                                                const std::string& running_version) {
  FolderLock lock(program);
  auto record = read_trial_record(program);
  if (!may_confirm_trial(record, static_cast<long>(::getpid()))) return std::nullopt;
  // The record goes first: a watcher that sees it gone stands down before the kept program is gone.
  call_off_update_trial(program);
  // The watcher no longer traces this process, and nobody else is let in on its leave.
  (void)::prctl(PR_SET_PTRACER, 0UL, 0, 0, 0);
  discard_replaced_program(program);
  if (!record) return std::nullopt;
  logger()->info("update {} works; the program it replaced is removed", record->version);
  auto named = parse_semver(record->version), running = parse_semver(running_version);
  const bool same = named.ok() && running.ok() ? compare_semver(*named, *running) == 0 : record->version == running_version;
  if (!same) {
    logger()->warn("update {} reports version {}; version {} is not installed again", record->version,
                   running_version, record->version);
    if (auto s = write_record(mislabelled_record_path(program), mislabelled_record_text({record->version, running_version}));
        !s.ok())
      logger()->warn("the mislabelled update is not remembered: {}", s.error());
  }
  return record->version;
}

}  // namespace zavo_crm_lib
