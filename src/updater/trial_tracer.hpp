// The watcher's hold on the process on trial: it traces one thread of it (the one that makes the exec,
// which becomes the process's main thread) and is told of each of its ends before anybody else. When
// the process ends, the exit code or signal is read here before its parent (the launcher) can collect
// it. Every other report (a signal on its way, a stop) is answered at once, as it comes, so the
// program runs as it would untraced. Only the thread's ends are traced: no system calls, no children.
#pragma once

#include <optional>

#include "common/result.hpp"

namespace zavo_crm_lib {

class TrialTracer {
 public:
  TrialTracer() = default;
  ~TrialTracer();
  TrialTracer(const TrialTracer&) = delete;
  TrialTracer& operator=(const TrialTracer&) = delete;

  // Starts tracing thread `tid` of process `pid`; an error text when the system refuses it.
  Status seize(long pid, long tid);
  bool traced() const { return traced_; }

  // Readable when the traced thread has something to report (for poll).
  int wake_fd() const { return wake_; }

  // Answers every report that waits, at once. Returns whether the process has ended.
  bool handle_reports();

  // Waits up to `timeout_ms` until the end is reported (the process ended, or was ended).
  bool wait_end(int timeout_ms);

  bool ended() const { return ended_; }
  // The ended process's wait status: from its end's report, or as it was about to end.
  std::optional<int> end_status() const { return end_status_ ? end_status_ : exit_event_status_; }

  // The trial is over: the process is let go (interrupted, then released from its next stop), bounded
  // in time. Nothing to do when it has ended or was never traced.
  void release();

 private:
  bool handle_one(int tid, int status);
  bool wait_wake(int timeout_ms);
  long request_target() const;

  long pid_ = 0;
  long tid_ = 0;
  bool traced_ = false;
  bool ended_ = false;
  bool detaching_ = false;
  int wake_ = -1;
  std::optional<int> end_status_;
  std::optional<int> exit_event_status_;
};

}  // namespace zavo_crm_lib
