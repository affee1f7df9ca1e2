#include "updater/trace_step.hpp"

#include <csignal>

#include <sys/ptrace.h>
#include <sys/wait.h>

namespace zavo_crm_lib {

namespace {

bool is_stop_signal(int sig) { return sig == SIGSTOP || sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU; }

}  // namespace

TraceStep next_trace_step(int status, bool detaching) {
  if (WIFEXITED(status) || WIFSIGNALED(status)) return {TraceAction::ended, 0};
  if (!WIFSTOPPED(status)) return {detaching ? TraceAction::detach : TraceAction::resume, 0};
  const int sig = WSTOPSIG(status);
  const int event = status >> 16;
  if (event == PTRACE_EVENT_EXIT) return {TraceAction::exit_event, 0};
  if (event == PTRACE_EVENT_STOP) {
    // A stop by a stop signal (the group's stop) is kept as a stop; any other is the tracer's own
    // interruption, or a wake from a kept stop.
    if (is_stop_signal(sig)) return {detaching ? TraceAction::detach : TraceAction::listen, 0};
    return {detaching ? TraceAction::detach : TraceAction::resume, 0};
  }
  if (event != 0) return {detaching ? TraceAction::detach : TraceAction::resume, 0};
  // A signal on its way to the process: it goes on as it came.
  return {detaching ? TraceAction::detach : TraceAction::resume, sig};
}

}  // namespace zavo_crm_lib
