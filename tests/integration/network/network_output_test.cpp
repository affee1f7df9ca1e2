// Network output, the connection attempt and the probes against real listeners on loopback socket
// addresses. (The private-address rule is bypassed here: the functions take socket addresses.)
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "discovery/probe.hpp"
#include "integration/network/tcp_peer.hpp"
#include "printing/raw_tcp.hpp"
#include "printing/tcp_connect.hpp"
#include "unit/printing/run_coroutine.hpp"

namespace zavo_crm_lib {
namespace {

using namespace std::chrono_literals;
using testing::Listener;
using testing::read_to_end;
using testing::run_coroutine;

asio::ip::tcp::endpoint loopback(std::uint16_t port, const char* ip = "127.0.0.1") {
  return {asio::ip::make_address_v4(ip), port};
}

std::vector<std::uint8_t> random_bytes(std::size_t n) {
  std::mt19937 rng(static_cast<unsigned>(n));
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

class NetworkOutput : public ::testing::Test {
 protected:
  asio::thread_pool pool_{2};
};

TEST_F(NetworkOutput, WholeStreamArrivesPacedByChunksAndEndsWithShutdown) {
  // Sizes around the chunk edges and one receipt of three bands (43,236 bytes).
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097},
                           std::size_t{43236}, std::size_t{200000}}) {
    Listener listener("127.0.0.1", 0);
    auto bytes = random_bytes(size);
    testing::Received got;
    std::thread peer([&] {
      if (auto c = listener.accept()) got = read_to_end(c->get());
    });
    auto started = std::chrono::steady_clock::now();
    Status s = run_coroutine(pool_.get_executor(), send_raw_tcp(loopback(listener.port()), bytes));
    auto elapsed = std::chrono::steady_clock::now() - started;
    peer.join();

    ASSERT_TRUE(s.ok()) << size << " bytes: " << s.error();
    EXPECT_TRUE(got.ended) << size << " bytes: the peer must see the end of the stream";
    EXPECT_EQ(got.error, 0);
    EXPECT_TRUE(got.bytes == bytes) << size << " bytes: received " << got.bytes.size();
    // A 10 ms pause follows every chunk of at most 4096 bytes, the last one included, so the call
    // cannot end sooner than this (a lower bound only; it holds on any machine).
    const std::size_t chunks = (size + 4095) / 4096;
    EXPECT_GE(elapsed, chunks * 10ms) << size << " bytes";
  }
}

// The bytes arrive in chunks of 4096 with a pause of 10 ms after each. The peer notes when each read
// came; reads that follow each other within 4 ms form one chunk. Every chunk but the last must hold
// exactly 4096 bytes, and the pauses between them last 10 ms: 9.5 to 13 ms in the median, each one
// between 5 and 40 ms, the first to the last chunk at least ten pauses of 10 ms apart less 3 ms. A
// peer that wakes up late on a busy machine sees two chunks as one read: such a measurement is taken
// again, up to five times. A sender with other chunks or pauses never gives one that passes.
std::string chunk_problem(asio::thread_pool& pool, const std::vector<std::uint8_t>& bytes) {
  using Clock = std::chrono::steady_clock;
  Listener listener("127.0.0.1", 0);
  std::vector<std::pair<Clock::time_point, std::size_t>> reads;
  std::thread peer([&] {
    auto c = listener.accept();
    if (!c) return;
    std::uint8_t buf[65536];
    while (testing::wait_readable(c->get(), 10000)) {
      ssize_t n = ::recv(c->get(), buf, sizeof buf, 0);
      if (n <= 0) break;
      reads.emplace_back(Clock::now(), static_cast<std::size_t>(n));
    }
  });
  Status s = run_coroutine(pool.get_executor(), send_raw_tcp(loopback(listener.port()), bytes));
  peer.join();
  if (!s.ok()) return "send failed: " + s.error();

  std::vector<std::size_t> chunks;
  std::vector<double> pauses_ms;
  Clock::time_point last{};
  for (const auto& [at, n] : reads) {
    if (chunks.empty() || at - last > 4ms) {
      if (!chunks.empty()) pauses_ms.push_back(std::chrono::duration<double, std::milli>(at - last).count());
      chunks.push_back(0);
    }
    chunks.back() += n;
    last = at;
  }
  std::vector<std::size_t> expected(bytes.size() / 4096, 4096);
  expected.push_back(bytes.size() % 4096);
  std::string seen = "chunks";
  for (auto c : chunks) seen += " " + std::to_string(c);
  seen += ", pauses (ms)";
  for (auto p : pauses_ms) seen += " " + std::to_string(p);
  if (chunks != expected) return seen;
  double span = 0;
  for (double p : pauses_ms) {
    if (p < 5.0 || p > 40.0) return seen;
    span += p;
  }
  if (span < 10.0 * static_cast<double>(pauses_ms.size()) - 3.0) return seen;
  std::sort(pauses_ms.begin(), pauses_ms.end());
  const double median = pauses_ms[pauses_ms.size() / 2];
  if (median < 9.5 || median > 13.0) return seen;
  return "";
}

TEST_F(NetworkOutput, ChunksOf4096BytesArriveWith10MsPausesBetweenThem) {
  const auto bytes = random_bytes(43236);  // a receipt of three bands: ten whole chunks and one of 2,276 bytes
  std::string problem;
  for (int attempt = 0; attempt < 5; ++attempt) {
    problem = chunk_problem(pool_, bytes);
    if (problem.empty()) break;
  }
  EXPECT_EQ(problem, "");
}

TEST_F(NetworkOutput, RefusedConnectionGivesTheConnectErrorText) {
  auto port = testing::unused_port("127.0.0.1");
  auto bytes = random_bytes(100);
  Status s = run_coroutine(pool_.get_executor(), send_raw_tcp(loopback(port), bytes));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Connection refused (os error 111)");

  auto attempt = run_coroutine(pool_.get_executor(), connect_and_close(loopback(port), 3s));
  EXPECT_EQ(attempt.outcome, ConnectAttempt::Outcome::Failed);
  EXPECT_EQ(attempt.error, "Connection refused (os error 111)");
}

TEST_F(NetworkOutput, PrinterThatResetsHalfWayGivesTheWriteErrorText) {
  Listener listener("127.0.0.1", 0);
  auto bytes = random_bytes(2 * 1024 * 1024);
  std::size_t peer_read = 0;
  std::thread peer([&] {
    if (auto c = listener.accept()) {
      peer_read = read_to_end(c->get(), 3 * 4096).bytes.size();
      testing::reset_connection(*c);
    }
  });
  Status s = run_coroutine(pool_.get_executor(), send_raw_tcp(loopback(listener.port()), bytes));
  peer.join();
  EXPECT_EQ(peer_read, 3u * 4096);
  ASSERT_FALSE(s.ok());
  EXPECT_THAT(s.error(), ::testing::AnyOf("Connection reset by peer (os error 104)", "Broken pipe (os error 32)"));
}

TEST_F(NetworkOutput, StalledPrinterIsEndedByTheCallersLimitAndTheConnectionIsClosed) {
  // The printer accepts and never reads; its window is small, so the writes soon wait.
  Listener listener("127.0.0.1", 0, 4096);
  auto bytes = random_bytes(8 * 1024 * 1024);
  testing::Fd accepted;
  std::thread peer([&] {
    if (auto c = listener.accept()) accepted = std::move(*c);
  });
  Status s = run_coroutine(pool_.get_executor(), send_raw_tcp_within(loopback(listener.port()), bytes, 300ms));
  peer.join();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Printer timed out");
  ASSERT_GE(accepted.get(), 0) << "the printer never saw the connection";

  // The abandoned call closed its socket: draining the peer ends with the end of the stream or a
  // reset, not with a connection that stays open.
  auto rest = read_to_end(accepted.get());
  EXPECT_FALSE(rest.stalled) << "the sender's socket was left open";
  EXPECT_TRUE(rest.ended || rest.error == ECONNRESET) << "error " << rest.error;
  EXPECT_LT(rest.bytes.size(), bytes.size());
}

TEST_F(NetworkOutput, LimitThatIsNotReachedChangesNothing) {
  Listener listener("127.0.0.1", 0);
  auto bytes = random_bytes(5000);
  testing::Received got;
  std::thread peer([&] {
    if (auto c = listener.accept()) got = read_to_end(c->get());
  });
  Status s = run_coroutine(pool_.get_executor(), send_raw_tcp_within(loopback(listener.port()), bytes, 15s));
  peer.join();
  EXPECT_TRUE(s.ok()) << s.error();
  EXPECT_TRUE(got.ended);
  EXPECT_TRUE(got.bytes == bytes);
}

// A ticket small enough to fit the sockets' buffers (8 KB) is sent only when the printer takes it: a
// printer with a printer's small receive buffer that never reads times out, and the copy is reset, so
// what it had not taken never arrives later; one that reads part and resets fails with the reset; one
// that reads in small pieces through the same buffer prints.
TEST_F(NetworkOutput, SmallTicketCountsAsSentOnlyWhenThePrinterTakesIt) {
  const auto bytes = random_bytes(8000);
  struct Case {
    const char* name;
    std::function<testing::Received(testing::Fd&)> printer;  // what the printer does with the connection
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"never reads",
       [](testing::Fd& c) {
         // Reads nothing and holds the connection until the sender gives up and closes its side.
         pollfd p{c.get(), POLLRDHUP, 0};
         ::poll(&p, 1, 10000);
         return read_to_end(c.get());
       },
       {"Printer timed out"}},
      {"reads part, then resets",
       [](testing::Fd& c) {
         auto got = read_to_end(c.get(), 2048);
         testing::reset_connection(c);
         return got;
       },
       {"Connection reset by peer (os error 104)", "Broken pipe (os error 32)"}},
      {"reads in small pieces",
       [](testing::Fd& c) {
         testing::Received got;
         std::uint8_t buf[512];
         while (testing::wait_readable(c.get(), 10000)) {
           ssize_t n = ::recv(c.get(), buf, sizeof buf, 0);
           if (n <= 0) {
             got.ended = n == 0;
             break;
           }
           got.bytes.insert(got.bytes.end(), buf, buf + n);
         }
         return got;
       },
       {"ok"}},
  };
  for (const auto& c : cases) {
    Listener listener("127.0.0.1", 0, 2048);
    testing::Received got;
    std::thread peer([&] {
      if (auto accepted = listener.accept()) got = c.printer(*accepted);
    });
    Status s = run_coroutine(pool_.get_executor(), send_raw_tcp_within(loopback(listener.port()), bytes, 1s));
    peer.join();
    EXPECT_THAT(c.expected, ::testing::Contains(s.ok() ? std::string("ok") : s.error())) << c.name;
    if (s.ok()) EXPECT_TRUE(got.ended && got.bytes == bytes) << c.name << ": received " << got.bytes.size();
    else EXPECT_LT(got.bytes.size(), bytes.size()) << c.name << ": a failed copy arrived whole after all";
  }
}

TEST_F(NetworkOutput, ConnectionAttemptOpensAndClosesWithoutSending) {
  Listener listener("127.0.0.1", 0);
  testing::Received got;
  std::thread peer([&] {
    if (auto c = listener.accept()) got = read_to_end(c->get());
  });
  auto attempt = run_coroutine(pool_.get_executor(), connect_and_close(loopback(listener.port()), 3s));
  peer.join();
  EXPECT_EQ(attempt.outcome, ConnectAttempt::Outcome::Opened);
  EXPECT_TRUE(got.ended);
  EXPECT_TRUE(got.bytes.empty());
}

TEST_F(NetworkOutput, ProbesReportEveryAnsweringPortOnce) {
  // 127.0.0.2 and 127.0.0.3 are loopback addresses too; ports chosen by the system.
  Listener a1("127.0.0.1", 0), a2("127.0.0.1", 0), b("127.0.0.2", 0);
  const std::uint16_t closed = testing::unused_port("127.0.0.1");
  std::vector<std::uint16_t> ports = {closed, a1.port(), a2.port(), b.port()};
  std::vector<Ipv4Octets> hosts = {{127, 0, 0, 1}, {127, 0, 0, 2}, {127, 0, 0, 3}};
  for (std::size_t permits : {std::size_t{1}, std::size_t{3}, std::size_t{256}}) {
    auto answers = run_coroutine(pool_.get_executor(), probe_hosts(hosts, ports, 1200ms, permits));
    ScanAnswers expected = {{"127.0.0.1", a1.port()}, {"127.0.0.1", a2.port()}, {"127.0.0.2", b.port()}};
    EXPECT_EQ(answers, expected) << permits << " permits";
  }
}

TEST_F(NetworkOutput, ManyRefusingHostsAllEndAndGiveNoAnswer) {
  std::vector<Ipv4Octets> hosts;
  for (int i = 1; i <= 254; ++i) hosts.push_back({127, 0, 9, static_cast<std::uint8_t>(i)});
  const std::uint16_t p = testing::unused_port("127.0.0.1");
  auto answers = run_coroutine(pool_.get_executor(), probe_hosts(hosts, {p, p, p, p}, 1200ms, 256));
  EXPECT_TRUE(answers.empty());
}

// The sockets this process holds open (file descriptors that name a socket).
std::size_t open_sockets() {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(entry.path(), ec);
    if (!ec && target.string().rfind("socket:", 0) == 0) ++n;
  }
  return n;
}

// Waits (generously) until the process holds `expected` sockets again; the count last seen.
std::size_t settle_sockets(std::size_t expected) {
  auto until = std::chrono::steady_clock::now() + 10s;
  std::size_t n = open_sockets();
  while (n != expected && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
    n = open_sockets();
  }
  return n;
}

// A listener whose accept queue is full: further connection attempts get no answer at all (their
// SYN is dropped), as with a printer that is switched off behind a switch.
class UnansweredListener {
 public:
  UnansweredListener() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    auto a = testing::socket_address("127.0.0.1", 0);
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_.get(), 0) != 0)
      throw std::runtime_error("listen failed");
    socklen_t len = sizeof a;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Fill the queue until an attempt stays unanswered.
    for (int i = 0; i < 8; ++i) {
      testing::Fd c(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      ::connect(c.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
      pollfd p{c.get(), POLLOUT, 0};
      bool answered = ::poll(&p, 1, 500) == 1;
      fillers_.push_back(std::move(c));
      if (!answered) {
        full_ = true;
        break;
      }
    }
  }
  bool full() const { return full_; }
  asio::ip::tcp::endpoint endpoint() const { return {asio::ip::make_address_v4("127.0.0.1"), port_}; }

 private:
  testing::Fd listener_;
  std::vector<testing::Fd> fillers_;
  std::uint16_t port_ = 0;
  bool full_ = false;
};

// Every way a printer can fail the output or the connection attempt ends the call with its text and
// leaves no socket of the program open: refused, reset half-way, accepted but never read, never
// answered.
TEST_F(NetworkOutput, FailedAndAbandonedCallsLeaveNoSocketOpen) {
  UnansweredListener silent;
  if (!silent.full()) GTEST_SKIP() << "the accept queue of a loopback listener did not fill";
  const auto bytes = random_bytes(4 * 1024 * 1024);
  auto ex = pool_.get_executor();

  struct Case {
    const char* name;
    std::function<std::string()> run;  // the call's outcome as text; peers live inside
    std::vector<std::string> expected;
  };
  const std::string refused = "Connection refused (os error 111)";
  const Case cases[] = {
      {"refused output",
       [&] {
         auto s = run_coroutine(ex, send_raw_tcp(loopback(testing::unused_port("127.0.0.1")), bytes));
         return s.ok() ? std::string("ok") : s.error();
       },
       {refused}},
      {"refused connection attempt",
       [&] { return run_coroutine(ex, connect_and_close(loopback(testing::unused_port("127.0.0.1")), 3s)).error; },
       {refused}},
      {"reset half-way",
       [&] {
         Listener listener("127.0.0.1", 0);
         std::thread peer([&] {
           if (auto c = listener.accept()) {
             read_to_end(c->get(), 2 * 4096);
             testing::reset_connection(*c);
           }
         });
         auto s = run_coroutine(ex, send_raw_tcp_within(loopback(listener.port()), bytes, 15s));
         peer.join();
         return s.ok() ? std::string("ok") : s.error();
       },
       {"Connection reset by peer (os error 104)", "Broken pipe (os error 32)"}},
      {"accepted and never read",
       [&] {
         Listener listener("127.0.0.1", 0, 4096);
         testing::Fd accepted;
         std::thread peer([&] {
           if (auto c = listener.accept()) accepted = std::move(*c);
         });
         auto s = run_coroutine(ex, send_raw_tcp_within(loopback(listener.port()), bytes, 300ms));
         peer.join();
         return s.ok() ? std::string("ok") : s.error();
       },
       {"Printer timed out"}},
      {"output never answered",
       [&] {
         auto s = run_coroutine(ex, send_raw_tcp_within(silent.endpoint(), bytes, 300ms));
         return s.ok() ? std::string("ok") : s.error();
       },
       {"Printer timed out"}},
      {"connection attempt never answered",
       [&] {
         auto a = run_coroutine(ex, connect_and_close(silent.endpoint(), 300ms));
         return a.outcome == ConnectAttempt::Outcome::TimedOut ? std::string("timed out") : a.error;
       },
       {"timed out"}},
      {"probes of refusing and unanswered ports",
       [&] {
         const std::uint16_t closed = testing::unused_port("127.0.0.1");
         std::vector<Ipv4Octets> hosts;
         for (int i = 1; i <= 40; ++i) hosts.push_back({127, 0, 8, static_cast<std::uint8_t>(i)});
         hosts.push_back({127, 0, 0, 1});
         auto answers =
             run_coroutine(ex, probe_hosts(hosts, {closed, silent.endpoint().port()}, 300ms, 16));
         return std::to_string(answers.size()) + " answers";
       },
       {"0 answers"}},
  };
  for (const auto& c : cases) {
    const std::size_t before = open_sockets();
    std::string outcome = c.run();
    EXPECT_THAT(c.expected, ::testing::Contains(outcome)) << c.name;
    EXPECT_EQ(settle_sockets(before), before) << c.name << ": a socket was left open";
  }
}

TEST_F(NetworkOutput, ProbeOfNothingEndsAtOnce) {
  auto answers = run_coroutine(pool_.get_executor(), probe_hosts({}, {9100}, 1200ms, 256));
  EXPECT_TRUE(answers.empty());
}

}  // namespace
}  // namespace zavo_crm_lib
