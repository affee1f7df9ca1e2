// Printer faults through the receipt job, one table of cases: network printers that refuse, reset
// mid-job, stall after reading 4 KB, accept and never read, vanish (no route) before or during a job,
// and answer very slowly; CUPS queues that are paused, not accepting jobs, or deleted while a job waits
// for its printer. For each: the job's text within its limit, no socket or file descriptor of the
// program left open, the heap back to its level, and the next job prints.
//
// The network copy limit is 3 s here so that CI stays quick; with ZAVO_FAULTS_REAL_LIMITS=1 in the
// environment the program's own 15 s apply. Each case runs in a network namespace of its own whose
// loopback has an Ethernet-sized MTU.
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/printer_locks.hpp"
#include "config/print_target.hpp"
#include "integration/cups/private_cupsd.hpp"
#include "integration/network/tcp_peer.hpp"
#include "platform/cups_printer_system.hpp"
#include "unit/receipt/private_network.hpp"
#include "unit/receipt/receipt_fixture.hpp"
#include "unit/receipt/test_printer.hpp"

namespace zavo_crm_lib::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kHtml = "<p>Order 12</p>";
// The sample receipt: 576 x 845 dots, 60,884 bytes of ESC/POS. The printers that stop reading get a
// long kitchen ticket of 576 x 2,000 dots (144,076 bytes), more than the sockets' buffers hold.
constexpr std::uint64_t kSampleRows = 845;
constexpr std::uint64_t kLongRows = 2000;
// The jobs before and after the fault are short, which keeps the table quick.
constexpr std::uint64_t kShortRows = 40;

// The ESC/POS size of a 576-dot raster: header, a band header per 256 rows, 72 bytes a row, feed, cut.
std::size_t escpos_size(std::uint64_t rows) { return 5 + 8 * ((rows + 255) / 256) + 72 * rows + 7; }
// A printer that is here, goes away and comes back.
constexpr const char* kVanishingHost = "10.88.0.3";

bool real_limits() {
  const char* v = std::getenv("ZAVO_FAULTS_REAL_LIMITS");
  return v && std::string(v) == "1";
}

// The descriptors this process holds open.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n - 1;  // the iterator's own
}

// Waits (bounded) until the process holds `expected` descriptors again; the count last seen.
std::size_t settle_descriptors(std::size_t expected) {
  const auto until = Clock::now() + 10s;
  std::size_t n = open_descriptors();
  while (n > expected && Clock::now() < until) {
    std::this_thread::sleep_for(20ms);
    n = open_descriptors();
  }
  return n;
}

// Bytes of the heap in use (every arena).
std::size_t heap_in_use() {
  malloc_trim(0);
  return mallinfo2().uordblks;
}

// The bytes a CUPS device listener has kept.
std::size_t received_bytes(zavo_test::TcpSink& device) {
  std::size_t n = 0;
  for (const auto& job : device.received()) n += job.size();
  return n;
}

bool ip(const std::string& args) { return std::system(("ip " + args + " >/dev/null 2>&1").c_str()) == 0; }

// The vanishing printer's address, taken off the loopback device when the case ends however it ends,
// so that the next case (in the same process when the table runs whole) starts without it.
struct VanishingAddress {
  ~VanishingAddress() { (void)ip(std::string("addr del ") + kVanishingHost + "/32 dev lo"); }
};

// Notes when the next job destroys its receipt window: its rendering is over and its output begins.
class RenderEnd {
 public:
  explicit RenderEnd(ReceiptShell& shell) : shell_(shell), seen_(shell.calls().size()) {
    thread_ = std::thread([this] {
      while (!stop_) {
        if (!shell_.wait_for_calls(seen_ + 1)) continue;
        const auto calls = shell_.calls();
        for (; seen_ < calls.size(); ++seen_) {
          if (calls[seen_].rfind("destroy receipt-", 0) == 0) {
            std::lock_guard lock(mutex_);
            at_ = Clock::now();
            done_.notify_all();
            return;
          }
        }
      }
    });
  }
  ~RenderEnd() {
    stop_ = true;
    thread_.join();
  }
  // The moment; the epoch of the clock when it has not come yet.
  Clock::time_point at() const {
    std::lock_guard lock(mutex_);
    return at_;
  }
  // Waits (bounded) for the moment.
  bool wait() {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, 30s, [&] { return at_ != Clock::time_point{}; });
  }

 private:
  ReceiptShell& shell_;
  std::size_t seen_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable done_;
  Clock::time_point at_{};
  std::thread thread_;
};

// A network printer that misbehaves in one way, on host:port, until it is destroyed.
class FaultyPrinter {
 public:
  enum class Way { ResetMidJob, StallAfter4K, NeverRead, Slow };

  // `slow_rate`: bytes per second that the slow printer reads.
  FaultyPrinter(const std::string& host, Way way, std::size_t slow_rate = 0)
      : listener_(host, 0, 4096), way_(way), rate_(slow_rate) {
    thread_ = std::thread([this] { serve(); });
  }
  ~FaultyPrinter() {
    stop_ = true;
    thread_.join();
  }
  std::uint16_t port() const { return listener_.port(); }
  std::size_t bytes_read() const { return read_; }

 private:
  void serve() {
    auto c = listener_.accept(20000);
    if (!c) return;
    std::uint8_t buf[4096];
    switch (way_) {
      case Way::ResetMidJob:
        read_ += read_to_end(c->get(), 8192).bytes.size();
        reset_connection(*c);
        return;
      case Way::StallAfter4K:
        read_ += read_to_end(c->get(), 4096).bytes.size();
        break;
      case Way::NeverRead:
        break;
      case Way::Slow:
        // A small piece at a time, at `rate_` bytes per second, to the end of the stream.
        while (!stop_) {
          if (!wait_readable(c->get(), 50)) continue;
          const ssize_t n = ::recv(c->get(), buf, 256, 0);
          if (n <= 0) return;
          read_ += static_cast<std::size_t>(n);
          std::this_thread::sleep_for(std::chrono::microseconds(256 * 1'000'000 / rate_));
        }
        return;
    }
    // Holds the connection open, reading nothing more, until the case ends.
    while (!stop_) std::this_thread::sleep_for(10ms);
  }

  Listener listener_;
  Way way_;
  std::size_t rate_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> read_{0};
  std::thread thread_;
};

// How the job's answer must come: at once, at the copy limit, or before it.
enum class Timing { AtOnce, AtLimit, WithinLimit };

struct FaultCase {
  const char* name;
  std::vector<std::string> outcomes;  // "ok" for success, else the accepted error texts
  Timing timing;
  std::uint64_t rows = kSampleRows;
};

const FaultCase kCases[] = {
    {"refuses", {"Connection refused (os error 111)"}, Timing::AtOnce},
    {"resets_mid_job", {"Connection reset by peer (os error 104)", "Broken pipe (os error 32)"}, Timing::AtOnce},
    {"stalls_after_4k", {"Printer timed out"}, Timing::AtLimit, kLongRows},
    {"never_reads", {"Printer timed out"}, Timing::AtLimit, kLongRows},
    {"vanished", {"Network is unreachable (os error 101)"}, Timing::AtOnce},
    {"vanishes_mid_job", {"Printer timed out"}, Timing::AtLimit, kLongRows},
    {"slow_within_limit", {"ok"}, Timing::WithinLimit},
    {"slow_beyond_limit", {"Printer timed out"}, Timing::AtLimit, kLongRows},
    {"queue_paused", {"ok"}, Timing::AtOnce},
    {"queue_not_accepting", {"Unable to start print job"}, Timing::AtOnce},
    {"queue_deleted_while_job_waits", {"Printer is unavailable"}, Timing::AtOnce},
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class PrinterFaults : public ReceiptTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  void SetUp() override {
    if (!PrivateNetwork::unavailable().empty()) GTEST_SKIP() << PrivateNetwork::unavailable();
    limits.network_copy = real_limits() ? 15s : 3s;
    shell.set_page(rendering_page(kShortRows));
    // The namespace's loopback carries segments of Ethernet size, as the link to a real printer
    // does, so the sockets' buffers are as small as there (with 64 KB segments they hold a receipt).
    ASSERT_TRUE(ip("link set lo mtu 1500"));
  }

  void network_printer(const std::string& host, std::uint16_t port) {
    configure([&](Config& c) {
      c.printer_host = host;
      c.printer_port = port;
      c.printer_name.clear();
      c.printer_raw = false;
    });
  }
  void system_printer(const std::string& name) {
    configure([&](Config& c) {
      c.printer_host.clear();
      c.printer_name = name;
      c.printer_raw = true;
    });
  }

  struct Outcome {
    std::string text;  // "ok" or the error
    Clock::duration took{};  // from the end of the rendering (or `output_from`, when later) to the job's end
  };
  Outcome print(const std::string& key) {
    PrintOptions o;
    o.job_key = key;
    RenderEnd rendered(shell);
    auto r = run_job(kHtml, o);
    EXPECT_TRUE(rendered.wait()) << "the receipt window was never destroyed";
    return outcome(r, rendered.at());
  }
  Outcome finish(std::future<Result<bool>>& job, RenderEnd& rendered, Clock::time_point output_from = {}) {
    auto r = job.get();
    EXPECT_TRUE(rendered.wait()) << "the receipt window was never destroyed";
    return outcome(r, std::max(rendered.at(), output_from));
  }
  static Outcome outcome(const Result<bool>& r, Clock::time_point output_from) {
    return Outcome{r.ok() ? "ok" : r.error(), Clock::now() - output_from};
  }

  // A good network printer prints one job on host:port (reusing a port the fault had).
  void expect_next_job_prints(const std::string& host, std::uint16_t port, const std::string& key) {
    Listener good(host, port);
    std::vector<std::uint8_t> got;
    std::thread peer([&] {
      if (auto c = good.accept()) got = read_to_end(c->get()).bytes;
    });
    network_printer(host, port);
    const Outcome next = print(key);
    peer.join();
    EXPECT_EQ(next.text, "ok") << "the next job";
    EXPECT_EQ(got.size(), escpos_size(kShortRows)) << "the next job's bytes";
  }
};

TEST_P(PrinterFaults, TextWithinLimitNothingLeftOpenNextJobPrints) {
  const FaultCase& c = GetParam();
  const std::string name = c.name;
  const bool cups = name.rfind("queue_", 0) == 0;

  // The CUPS cases print through a private scheduler to a raw queue whose device is a listener.
  std::unique_ptr<zavo_test::PrivateCupsd> cupsd;
  std::unique_ptr<zavo_test::TcpSink> device;
  std::unique_ptr<CupsPrinterSystem> printers;
  if (cups) {
    std::string why;
    device = std::make_unique<zavo_test::TcpSink>();
    cupsd = zavo_test::PrivateCupsd::start(why);
    if (!cupsd) GTEST_SKIP() << why;
    ASSERT_TRUE(cupsd->add_raw_queue("Till", device->port()));
    printers = std::make_unique<CupsPrinterSystem>(CupsServer{cupsd->socket_path()});
    app.services().printers = printers.get();
  }

  // A first job warms the road up (threads, timers, loggers), then the levels are taken.
  {
    TestPrinter warm(kPrinterHostA);
    network_printer(kPrinterHostA, warm.port());
    ASSERT_EQ(print("warm-up").text, "ok");
  }
  if (cups) {
    system_printer("Till");
    ASSERT_EQ(print("warm-up-queue").text, "ok");
    ASSERT_EQ(device->wait_for(1).size(), 1u);
  }
  // The scripted page's thread frees its copy of the pixels after its answer; wait for it.
  shell.join_pages();
  shell.set_page(rendering_page(c.rows));
  const std::size_t descriptors = open_descriptors();
  const std::size_t heap = heap_in_use();
  const std::size_t device_bytes = cups ? received_bytes(*device) : 0;

  Outcome fault;
  std::optional<VanishingAddress> vanishing;
  std::string host = kPrinterHostB;
  std::uint16_t port = 0;
  if (name == "refuses") {
    port = unused_port(host);
    network_printer(host, port);
    fault = print("fault");
  } else if (name == "resets_mid_job" || name == "stalls_after_4k" || name == "never_reads" ||
             name == "slow_within_limit" || name == "slow_beyond_limit") {
    const std::size_t limit_s = std::chrono::duration_cast<std::chrono::seconds>(limits.network_copy).count();
    // The slow printers read the receipt in about half the limit, or in ten times it (the sockets'
    // buffers take about 100 KB of it at once).
    const std::size_t bytes = escpos_size(c.rows);
    const std::size_t rate = name == "slow_within_limit" ? bytes * 2 / limit_s : bytes / (10 * limit_s);
    const auto way = name == "resets_mid_job"    ? FaultyPrinter::Way::ResetMidJob
                     : name == "stalls_after_4k" ? FaultyPrinter::Way::StallAfter4K
                     : name == "never_reads"     ? FaultyPrinter::Way::NeverRead
                                                 : FaultyPrinter::Way::Slow;
    FaultyPrinter printer(host, way, rate);
    port = printer.port();
    network_printer(host, port);
    fault = print("fault");
    if (name == "stalls_after_4k") {
      EXPECT_EQ(printer.bytes_read(), 4096u);
    }
  } else if (name == "vanished" || name == "vanishes_mid_job") {
    host = kVanishingHost;
    ASSERT_TRUE(ip(std::string("addr add ") + host + "/32 dev lo"));
    vanishing.emplace();
    if (name == "vanished") {
      port = unused_port(host);
      ASSERT_TRUE(ip(std::string("addr del ") + host + "/32 dev lo"));
      network_printer(host, port);
      fault = print("fault");
    } else {
      const std::size_t limit_s = std::chrono::duration_cast<std::chrono::seconds>(limits.network_copy).count();
      FaultyPrinter printer(host, FaultyPrinter::Way::Slow, escpos_size(c.rows) / (10 * limit_s));
      port = printer.port();
      network_printer(host, port);
      const auto started = Clock::now();
      RenderEnd rendered(shell);
      auto job = start_job(kHtml, PrintOptions{std::nullopt, "fault", false, std::nullopt});
      while (printer.bytes_read() < 2048 && Clock::now() - started < 20s) std::this_thread::sleep_for(5ms);
      ASSERT_TRUE(ip(std::string("addr del ") + host + "/32 dev lo"));
      fault = finish(job, rendered);
    }
    ASSERT_TRUE(ip(std::string("addr add ") + host + "/32 dev lo"));
  } else if (name == "queue_paused") {
    ASSERT_EQ(cupsd->client({"cupsdisable", "Till"}), 0);
    fault = print("fault");
    // Spooled, not printed, until the queue runs again.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(device->received().size(), 1u) << "a paused queue sent the job";
    ASSERT_EQ(cupsd->client({"cupsenable", "Till"}), 0);
    EXPECT_EQ(device->wait_for(2).size(), 2u) << "the paused job after the queue ran again";
  } else if (name == "queue_not_accepting") {
    ASSERT_EQ(cupsd->client({"cupsreject", "Till"}), 0);
    fault = print("fault");
    ASSERT_EQ(cupsd->client({"cupsaccept", "Till"}), 0);
  } else if (name == "queue_deleted_while_job_waits") {
    // The job renders, then waits for its printer, which an earlier job holds; meanwhile the queue
    // is deleted.
    auto lock = printer_lock(*state, *printer_target(*state->current_config.lock(), ReceiptKind::Receipt));
    ASSERT_TRUE(lock.ok());
    auto held = (*lock)->try_lock();
    ASSERT_TRUE(held);
    RenderEnd rendered(shell);
    auto job = start_job(kHtml, PrintOptions{std::nullopt, "fault", false, std::nullopt});
    ASSERT_TRUE(rendered.wait());
    ASSERT_EQ(cupsd->client({"lpadmin", "-x", "Till"}), 0);
    const auto released = Clock::now();
    held.reset();
    fault = finish(job, rendered, released);
    ASSERT_TRUE(cupsd->add_raw_queue("Till", device->port()));
  }

  EXPECT_THAT(c.outcomes, ::testing::Contains(fault.text)) << name;
  // A network copy has its limit; system output has none of its own, so "at once" means that it
  // did not hang there.
  const auto limit = cups ? Clock::duration(10s) : limits.network_copy;
  switch (c.timing) {
    case Timing::AtOnce:
      EXPECT_LT(fault.took, limit) << name;
      break;
    case Timing::AtLimit:
      // The end of the rendering is noted a moment after it came.
      EXPECT_GE(fault.took, limit - 100ms) << name;
      EXPECT_LT(fault.took, limit + 10s) << name;
      break;
    case Timing::WithinLimit:
      EXPECT_LT(fault.took, limit) << name;
      break;
  }
  EXPECT_EQ(state->waiting_jobs.load(), 0u);
  EXPECT_TRUE(state->in_flight_keys.lock()->empty());
  EXPECT_EQ(journal_has("fault"), fault.text == "ok");

  // The next job prints: on the same network printer once it behaves, or on the queue.
  shell.set_page(rendering_page(kShortRows));
  if (cups) {
    const std::size_t before = device->received().size();
    EXPECT_EQ(print("next").text, "ok") << "the next job";
    EXPECT_EQ(device->wait_for(before + 1).size(), before + 1) << "the next job at the device";
  } else {
    expect_next_job_prints(host, port, "next");
  }

  if (cups) {
    // The scheduler's own connections belong to the CUPS client library, which keeps one open.
    printers.reset();
    app.services().printers = nullptr;
  }
  const std::size_t descriptors_after = settle_descriptors(descriptors);
  EXPECT_LE(descriptors_after, descriptors) << name << ": a descriptor was left open";
  // The heap is back to its level: what the fault's job held (a raster of 486,720 pixels and its
  // 60,884 bytes of ESC/POS, or more) is gone. The CUPS device keeps the bytes it received; they are
  // no part of the program.
  shell.join_pages();
  const std::size_t kept = cups ? received_bytes(*device) - device_bytes : 0;
  const std::size_t after = heap_in_use();
  EXPECT_LT(after, heap + kept + 256 * 1024) << name << ": heap " << heap << " before, " << after << " after";
  // One line of the table for the record.
  std::printf("fault %s: \"%s\" %.2f s after the rendering (limit %.0f s); descriptors %zu -> %zu; heap %zu -> %zu "
              "bytes (%zu kept by the device)\n",
              c.name, fault.text.c_str(), std::chrono::duration<double>(fault.took).count(),
              std::chrono::duration<double>(limits.network_copy).count(), descriptors, descriptors_after, heap, after,
              kept);
}

INSTANTIATE_TEST_SUITE_P(Table, PrinterFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zavo_crm_lib::testing
