// What the watcher of an update's trial does with each report of the process it traces: a process on
// trial runs traced so that its exit code or signal is read before anybody can collect it. The tracing
// must not change how the program runs: every signal is passed on at once, a stop by a signal stays a
// stop, and once the trial is over the process is let go.
#pragma once

namespace zavo_crm_lib {

enum class TraceAction {
  resume,      // let it run on, delivering `signal` (0: none)
  listen,      // it is stopped by a stop signal: it stays stopped, and a SIGCONT wakes it as usual
  exit_event,  // it is about to end: its exit status is read, then it is let go on (or let go for good)
  detach,      // the trial is over: let go for good, delivering `signal` (0: none)
  ended,       // it has ended: the report's own status is the end's
};

struct TraceStep {
  TraceAction action = TraceAction::resume;
  int signal = 0;
};

// `wait_status` is what waitpid reported of the traced thread; `detaching` says that the trial is over
// and the tracing is being ended.
TraceStep next_trace_step(int wait_status, bool detaching);

}  // namespace zavo_crm_lib
