#include "discovery/probe.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <memory>

#include "printing/raw_tcp.hpp"
#include "printing/tcp_connect.hpp"

namespace zavo_crm_lib {

asio::awaitable<std::optional<ScanHost>> probe_printer_port(Ipv4Octets host, std::uint16_t port,
                                                            std::chrono::steady_clock::duration limit) {
  auto attempt = co_await connect_and_close(to_endpoint(PrinterAddress{host, port}), limit);
  if (attempt.outcome != ConnectAttempt::Outcome::Opened) co_return std::nullopt;
  co_return ScanHost{format_ipv4(host), port};
}

namespace {

// The state of one scan's probes. Everything runs on one strand, so no member needs a lock; the
// permits are the probe workers, each taking the next host and port when its probe ends.
struct ProbeRun {
  explicit ProbeRun(const asio::any_io_executor& ex) : finished(ex, asio::steady_timer::time_point::max()) {}
  std::vector<std::pair<Ipv4Octets, std::uint16_t>> work;
  std::size_t next = 0;
  std::size_t running = 0;
  std::chrono::steady_clock::duration limit{};
  ScanAnswers answers;
  asio::steady_timer finished;
};

asio::awaitable<void> probe_worker(std::shared_ptr<ProbeRun> run) {
  while (run->next < run->work.size()) {
    auto [host, port] = run->work[run->next++];
    try {
      if (auto found = co_await probe_printer_port(host, port, run->limit))
        run->answers.emplace(std::move(found->host), found->port);
    } catch (...) {
      // A probe that throws only means that this host and port did not answer.
    }
  }
}

asio::awaitable<ScanAnswers> probe_on_strand(std::vector<Ipv4Octets> hosts, std::vector<std::uint16_t> ports,
                                             std::chrono::steady_clock::duration limit, std::size_t permits) {
  auto strand = co_await asio::this_coro::executor;
  auto run = std::make_shared<ProbeRun>(strand);
  run->limit = limit;
  for (const auto& h : hosts)
    for (auto p : ports) run->work.emplace_back(h, p);
  const std::size_t workers = std::min(permits, run->work.size());
  if (workers == 0) co_return ScanAnswers{};
  run->running = workers;
  for (std::size_t i = 0; i < workers; ++i)
    asio::co_spawn(strand, probe_worker(run), [run](std::exception_ptr) {
      if (--run->running == 0) run->finished.cancel();
    });
  // The workers start only after this coroutine suspends here (same strand), so the cancel that
  // the last one issues always finds this wait.
  co_await run->finished.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  co_return std::move(run->answers);
}

}  // namespace

asio::awaitable<ScanAnswers> probe_hosts(std::vector<Ipv4Octets> hosts, std::vector<std::uint16_t> ports,
                                         std::chrono::steady_clock::duration limit, std::size_t permits) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  // Named before the co_await (g++ 12 may destroy temporaries inside it twice).
  auto probing = probe_on_strand(std::move(hosts), std::move(ports), limit, permits);
  auto on_strand = asio::co_spawn(strand, std::move(probing), asio::use_awaitable);
  co_return co_await std::move(on_strand);
}

}  // namespace zavo_crm_lib
