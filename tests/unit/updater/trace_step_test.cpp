// What the trial's watcher does with each report of the traced process: a signal goes on as it came, a
// stop by a stop signal stays a stop, the end is read, and once the trial is over the process is let go
// from whatever stop it reports.
#include <csignal>

#include <gtest/gtest.h>
#include <sys/ptrace.h>

#include "updater/trace_step.hpp"

namespace zavo_crm_lib {
namespace {

// Wait statuses as the system builds them.
int exited(int code) { return (code & 0xff) << 8; }
int killed(int sig) { return sig & 0x7f; }
int stopped(int sig) { return (sig << 8) | 0x7f; }
int event(int sig, int ev) { return ((sig | (ev << 8)) << 8) | 0x7f; }

TEST(TraceStep, Reports) {
  struct Case {
    const char* name;
    int status;
    bool detaching;
    TraceAction action;
    int signal;
  } cases[] = {
      {"a signal on its way goes on", stopped(SIGTERM), false, TraceAction::resume, SIGTERM},
      {"a child's end goes on", stopped(SIGCHLD), false, TraceAction::resume, SIGCHLD},
      {"a crash goes on, to kill it", stopped(SIGSEGV), false, TraceAction::resume, SIGSEGV},
      {"SIGSTOP on its way goes on, to stop it", stopped(SIGSTOP), false, TraceAction::resume, SIGSTOP},
      {"the group's stop stays a stop", event(SIGSTOP, PTRACE_EVENT_STOP), false, TraceAction::listen, 0},
      {"a terminal's stop stays a stop", event(SIGTSTP, PTRACE_EVENT_STOP), false, TraceAction::listen, 0},
      {"a wake from a kept stop runs on", event(SIGTRAP, PTRACE_EVENT_STOP), false, TraceAction::resume, 0},
      {"about to end: its status is read", event(SIGTRAP, PTRACE_EVENT_EXIT), false, TraceAction::exit_event, 0},
      {"ended with a code", exited(3), false, TraceAction::ended, 0},
      {"ended by a signal", killed(SIGSEGV), false, TraceAction::ended, 0},
      // The trial is over: let go from any stop, with the signal that was on its way.
      {"let go at the interruption", event(SIGTRAP, PTRACE_EVENT_STOP), true, TraceAction::detach, 0},
      {"let go in the group's stop", event(SIGSTOP, PTRACE_EVENT_STOP), true, TraceAction::detach, 0},
      {"let go with the signal on its way", stopped(SIGTERM), true, TraceAction::detach, SIGTERM},
      {"let go with a SIGSTOP on its way", stopped(SIGSTOP), true, TraceAction::detach, SIGSTOP},
      {"about to end while let go", event(SIGTRAP, PTRACE_EVENT_EXIT), true, TraceAction::exit_event, 0},
      {"ended while let go", exited(0), true, TraceAction::ended, 0},
  };
  for (const auto& c : cases) {
    const TraceStep step = next_trace_step(c.status, c.detaching);
    EXPECT_EQ(step.action, c.action) << c.name;
    EXPECT_EQ(step.signal, c.signal) << c.name;
  }
}

}  // namespace
}  // namespace zavo_crm_lib
