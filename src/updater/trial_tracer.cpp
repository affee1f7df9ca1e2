#include "updater/trial_tracer.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include "updater/trace_step.hpp"

namespace zavo_crm_lib {

namespace {

// The tracer learns of a report by SIGCHLD. Whichever of the watcher's threads takes the signal, its
// handler writes a byte that wakes the watcher's poll: no report waits for a timer.
int g_wake_write = -1;

void on_child_report(int) {
  const int saved = errno;
  if (g_wake_write >= 0) (void)!::write(g_wake_write, "c", 1);
  errno = saved;
}

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

TrialTracer::~TrialTracer() {
  if (wake_ >= 0) {
    g_wake_write = -1;
    ::close(wake_);
  }
}

Status TrialTracer::seize(long pid, long tid) {
  pid_ = pid;
  tid_ = tid;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return err(std::string("no pipe: ") + std::strerror(errno));
  wake_ = pipe_fds[0];
  g_wake_write = pipe_fds[1];
  // No SA_NOCLDSTOP: the tracee's stops must be told too.
  struct sigaction action {};
  action.sa_handler = on_child_report;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGCHLD, &action, nullptr);
  sigset_t child;
  ::sigemptyset(&child);
  ::sigaddset(&child, SIGCHLD);
  ::pthread_sigmask(SIG_UNBLOCK, &child, nullptr);
  if (::ptrace(PTRACE_SEIZE, static_cast<pid_t>(tid), nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT)) != 0)
    return err(std::strerror(errno));
  traced_ = true;
  return {};
}

bool TrialTracer::handle_one(int who, int status) {
  // The traced thread reports under its own id until the exec, then under the process's id.
  if (who != pid_ && who != tid_) return false;
  tid_ = who;
  const TraceStep step = next_trace_step(status, detaching_);
  const pid_t t = static_cast<pid_t>(who);
  switch (step.action) {
    case TraceAction::ended:
      traced_ = false;
      // Only the end of the process's main thread is the process's end (a thread that ends before
      // the exec is just gone from the trace).
      if (who == pid_) {
        ended_ = true;
        end_status_ = status;
      }
      return true;
    case TraceAction::exit_event: {
      unsigned long message = 0;
      if (who == pid_ && ::ptrace(PTRACE_GETEVENTMSG, t, nullptr, &message) == 0)
        exit_event_status_ = static_cast<int>(message);
      if (detaching_) {
        (void)::ptrace(PTRACE_DETACH, t, nullptr, nullptr);
        traced_ = false;
      } else {
        (void)::ptrace(PTRACE_CONT, t, nullptr, nullptr);
      }
      return true;
    }
    case TraceAction::listen:
      (void)::ptrace(PTRACE_LISTEN, t, nullptr, nullptr);
      return true;
    case TraceAction::resume:
      (void)::ptrace(PTRACE_CONT, t, nullptr, reinterpret_cast<void*>(static_cast<long>(step.signal)));
      return true;
    case TraceAction::detach:
      (void)::ptrace(PTRACE_DETACH, t, nullptr, reinterpret_cast<void*>(static_cast<long>(step.signal)));
      traced_ = false;
      return true;
  }
  return true;
}

bool TrialTracer::handle_reports() {
  if (wake_ >= 0) {
    char drain[64];
    while (::read(wake_, drain, sizeof drain) > 0) {
    }
  }
  for (;;) {
    int status = 0;
    const pid_t who = ::waitpid(-1, &status, __WALL | WNOHANG);
    if (who == 0) break;
    if (who < 0) {
      if (errno == EINTR) continue;
      break;
    }
    (void)handle_one(who, status);
  }
  return ended_;
}

bool TrialTracer::wait_wake(int timeout_ms) {
  if (wake_ < 0) return false;
  pollfd p{wake_, POLLIN, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

bool TrialTracer::wait_end(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!handle_reports() && traced_) {
    const int left = remaining_ms(deadline);
    if (left == 0) break;
    (void)wait_wake(left);
  }
  return ended_;
}

void TrialTracer::release() {
  if (!traced_ || ended_) return;
  detaching_ = true;
  // The answers to what came meanwhile are given first; a thread that has made its exec since is found
  // under the process's id.
  (void)handle_reports();
  if (!traced_ || ended_) return;
  if (::ptrace(PTRACE_INTERRUPT, static_cast<pid_t>(tid_), nullptr, nullptr) != 0) {
    if (errno != ESRCH || tid_ == pid_ ||
        ::ptrace(PTRACE_INTERRUPT, static_cast<pid_t>(pid_), nullptr, nullptr) != 0) {
      traced_ = false;  // not traced any more
      return;
    }
    tid_ = pid_;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (traced_ && !handle_reports()) {
    const int left = remaining_ms(deadline);
    if (left == 0) break;
    (void)wait_wake(left);
  }
}

}  // namespace zavo_crm_lib
