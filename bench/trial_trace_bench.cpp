// What the trial's tracing costs the program on trial: a process that takes signals one after another
// (as the program's main thread takes its children's SIGCHLD, for one), untraced and traced by the
// trial's watcher, which passes each signal on as it comes. The counter is the time per signal.
#include <csignal>

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "updater/trial_tracer.hpp"

namespace {

constexpr int kSignals = 2000;

void on_signal(int) {}

// A child that waits for a byte on `go`, then sends itself kSignals signals and ends.
pid_t start_signalled_child(int go) {
  pid_t child = ::fork();
  if (child == 0) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    ::sigaction(SIGUSR1, &action, nullptr);
    char byte;
    if (::read(go, &byte, 1) != 1) ::_exit(1);
    for (int i = 0; i < kSignals; ++i) ::kill(::getpid(), SIGUSR1);
    ::_exit(0);
  }
  return child;
}

void Signals(benchmark::State& state) {
  const bool traced = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    int go[2];
    if (::pipe(go) != 0) state.SkipWithError("no pipe");
    const pid_t child = start_signalled_child(go[0]);
    ::close(go[0]);
    zavo_crm_lib::TrialTracer tracer;
    if (traced && !tracer.seize(child, child).ok()) state.SkipWithError("the child could not be traced");
    state.ResumeTiming();
    (void)!::write(go[1], "1", 1);
    if (traced) {
      while (!tracer.handle_reports()) {
        pollfd p{tracer.wake_fd(), POLLIN, 0};
        ::poll(&p, 1, 1000);
      }
    } else {
      int status = 0;
      ::waitpid(child, &status, 0);
    }
    state.PauseTiming();
    ::close(go[1]);
    state.ResumeTiming();
  }
  state.counters["per_signal"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSignals,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(Signals)->ArgName("traced")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
