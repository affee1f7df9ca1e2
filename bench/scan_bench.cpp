// Wall time of a printer scan of one /24 network, inside a network namespace that the benchmark
// makes (root only): once where no host answers (goal: under 5.5 s, four waves of 1.2 s), and once
// with three answering hosts, which must be found exactly.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>
#include <string>

#include "app/runtime.hpp"
#include "discovery/scan.hpp"

namespace {

using namespace zavo_crm_lib;

// A namespace with 10.98.0.1/24 on a veth pair whose other end has no address (the rest of the
// /24 stays silent) and 10.98.0.21 to .23 on its loopback. The calling thread, and every thread it
// starts later, moves into it; the namespace is deleted at exit.
class BenchNamespace {
 public:
  static BenchNamespace& get() {
    static BenchNamespace ns;
    return ns;
  }
  const std::string& error() const { return error_; }
  ~BenchNamespace() {
    if (!name_.empty()) run("ip netns del " + name_);
  }

 private:
  BenchNamespace() {
    if (::geteuid() != 0) {
      error_ = "needs root to make a network namespace";
      return;
    }
    std::random_device rd;
    name_ = "zt-bench" + std::to_string(rd() % 100000);
    if (!run("ip netns add " + name_)) {
      error_ = "ip netns add failed";
      name_.clear();
      return;
    }
    for (const char* line : {"link set lo up", "link add zt-a type veth peer name zt-b", "addr add 10.98.0.1/24 dev zt-a",
                             "link set zt-a up", "link set zt-b up", "addr add 10.98.0.21/32 dev lo",
                             "addr add 10.98.0.22/32 dev lo", "addr add 10.98.0.23/32 dev lo"})
      if (!run("ip -n " + name_ + " " + line)) error_ = std::string("ip ") + line + " failed";
    int fd = ::open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) error_ = "setns failed";
    if (fd >= 0) ::close(fd);
  }
  static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

  std::string name_;
  std::string error_;
};

ScanListing one_network() { return ScanListing{{"10.98.0"}, {}}; }

Result<ScanResult> scan_once(Runtime& runtime) {
  std::promise<Result<ScanResult>> done;
  auto f = done.get_future();
  asio::co_spawn(
      runtime.executor(),
      [&]() -> asio::awaitable<void> {
        done.set_value(co_await scan_network(runtime.blocking_executor(), std::nullopt, one_network));
      },
      asio::detached);
  return f.get();
}

void BM_ScanSilentNetwork(benchmark::State& state) {
  auto& ns = BenchNamespace::get();
  if (!ns.error().empty()) {
    state.SkipWithError(ns.error().c_str());
    return;
  }
  Runtime runtime(4, 2);
  for (auto _ : state) {
    auto r = scan_once(runtime);
    if (!r.ok()) state.SkipWithError(r.error().c_str());
    // 10.98.0.1 is the machine's own address: it refuses at once. Nothing else answers.
    else if (!r->hosts.empty()) state.SkipWithError("a silent network answered");
  }
}
BENCHMARK(BM_ScanSilentNetwork)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanWithThreePrinters(benchmark::State& state) {
  auto& ns = BenchNamespace::get();
  if (!ns.error().empty()) {
    state.SkipWithError(ns.error().c_str());
    return;
  }
  asio::io_context io;
  std::vector<asio::ip::tcp::acceptor> printers;
  for (const char* ip : {"10.98.0.21", "10.98.0.22", "10.98.0.23"})
    printers.emplace_back(io, asio::ip::tcp::endpoint(asio::ip::make_address_v4(ip), 9100));
  Runtime runtime(4, 2);
  for (auto _ : state) {
    auto r = scan_once(runtime);
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
    } else if (r->hosts != std::vector<ScanHost>{{"10.98.0.21", 9100}, {"10.98.0.22", 9100}, {"10.98.0.23", 9100}}) {
      state.SkipWithError("the scan did not find exactly the three printers");
    }
  }
}
BENCHMARK(BM_ScanWithThreePrinters)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
