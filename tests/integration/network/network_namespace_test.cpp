// The connection test, the network scan and the network output on private addresses, each inside
// a network namespace that the test makes: addresses on its loopback interface answer, a /24 on a
// veth pair where nobody answers gives silent hosts.
#include <spdlog/sinks/ostream_sink.h>

#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/dispatcher.hpp"
#include "common/logging.hpp"
#include "integration/network/namespace_rig.hpp"
#include "integration/network/tcp_peer.hpp"
#include "printing/raw_tcp.hpp"
#include "support/command_runner.hpp"
#include "unit/printing/run_coroutine.hpp"

namespace zavo_crm_lib {
namespace {

using namespace std::chrono_literals;
using testing::Listener;

// ---------------------------------------------------------------- the namespaces (outer side)

const std::vector<std::string> kLoopbackPrinters = {
    "link set lo up", "addr add 192.168.77.9/32 dev lo", "addr add 192.168.77.10/32 dev lo"};

// Adds 10.99.0.1/24 on a veth pair whose other end has no address: nothing on 10.99.0.2 to .254
// answers. An address there without a neighbour entry fails its three neighbour probes, and a
// connection to it ends with "No route to host" after about 3 s; kSilentPrinter is a resolved
// neighbour, so a connection to it gets no answer at all, for as long as the caller waits.
constexpr const char* kSilentPrinter = "10.99.0.7";
std::vector<std::string> with_silent_network(std::vector<std::string> setup) {
  for (const char* line : {"link add zt-a type veth peer name zt-b", "addr add 10.99.0.1/24 dev zt-a",
                           "link set zt-a up", "link set zt-b up"})
    setup.emplace_back(line);
  setup.push_back(std::string("neigh add ") + kSilentPrinter + " lladdr 02:00:00:00:00:07 dev zt-a nud permanent");
  return setup;
}

void run_in_namespace(const std::vector<std::string>& setup, const std::string& inner) {
  if (auto why = testing::namespace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  testing::NetworkNamespace ns(setup);
  ASSERT_EQ(ns.error(), "");
  auto r = ns.run_inner(inner);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
}

TEST(NetworkNamespace, ScanFindsAnsweringHostsOnceAndEndsOnASilentNetwork) {
  run_in_namespace(with_silent_network(kLoopbackPrinters), "ScanFindsAnsweringHosts");
}
TEST(NetworkNamespace, ScanPutsTheUsersNetworkFirst) { run_in_namespace(kLoopbackPrinters, "ScanPrefixes"); }
TEST(NetworkNamespace, ScanWithoutLocalNetwork) { run_in_namespace({"link set lo up"}, "ScanWithoutNetwork"); }
TEST(NetworkNamespace, ConnectionTest) { run_in_namespace(with_silent_network(kLoopbackPrinters), "TestPrinter"); }
TEST(NetworkNamespace, OutputToPrivatePrinters) {
  run_in_namespace(with_silent_network(kLoopbackPrinters), "OutputToPrivatePrinters");
}

// ---------------------------------------------------------------- inside the namespace

using Commands = zavo_test::CommandRunner;
using zavo_test::kCrmPage;
using zavo_test::kSettingsPage;

class LogCapture {
 public:
  LogCapture() {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    set_log_sinks({sink});
  }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

void ScanFindsAnsweringHosts() {
  // .9 answers on 9101 and 9103, .10 on 9100, and the veth's own address on 9102.
  Listener a("192.168.77.9", 9101), b("192.168.77.9", 9103), c("192.168.77.10", 9100), d("10.99.0.1", 9102);
  Commands commands;
  *commands.state().last_printer.lock() = "tcp:192.168.77.10:9100";
  LogCapture log;

  Reply r = commands.call("scan_printers", Json::object());
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value, Json::parse(R"({
      "networks": ["10.99.0", "192.168.77"],
      "neighbours": 1,
      "hosts": [{"host": "10.99.0.1", "port": 9102},
                {"host": "192.168.77.9", "port": 9101},
                {"host": "192.168.77.10", "port": 9100}],
      "lastNetwork": "192.168.77.10:9100"})"));
  // The page receives the members in the order of the reply's form.
  EXPECT_EQ(r.ordered_text,
            R"({"networks":["10.99.0","192.168.77"],"neighbours":1,"hosts":[{"host":"10.99.0.1","port":9102},)"
            R"({"host":"192.168.77.9","port":9101},{"host":"192.168.77.10","port":9100}],)"
            R"("lastNetwork":"192.168.77.10:9100"})");
  EXPECT_NE(log.text().find("[zavo_crm_lib][info] printer scan: 2 networks, 1 neighbours, 3 found"), std::string::npos)
      << log.text();
}

void ScanPrefixes() {
  Listener a("192.168.77.9", 9100);
  Commands commands;
  *commands.state().last_printer.lock() = "system:Kitchen";

  struct Case {
    Json args;
    std::vector<std::string> networks;  // empty: the error below
    const char* error;
  };
  const Case cases[] = {
      {{{"prefix", " 192.168.78\t"}}, {"192.168.78", "192.168.77"}, nullptr},
      {{{"prefix", "192.168.77"}}, {"192.168.77"}, nullptr},
      {{{"prefix", "   "}}, {"192.168.77"}, nullptr},
      {{{"prefix", nullptr}}, {"192.168.77"}, nullptr},
      {Json::object(), {"192.168.77"}, nullptr},
      {{{"prefix", "192.168.77.0"}}, {}, "Invalid network"},
      {{{"prefix", "192.168.077"}}, {}, "Invalid network"},
      {{{"prefix", "8.8.8"}}, {}, "Invalid network"},
      {{{"prefix", 5}}, {}, "invalid args `prefix` for command `scan_printers`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    Reply r = commands.call("scan_printers", c.args);
    if (c.error) {
      EXPECT_FALSE(r.ok) << c.args.dump();
      EXPECT_EQ(r.error_text(), c.error) << c.args.dump();
      continue;
    }
    ASSERT_TRUE(r.ok) << c.args.dump() << ": " << r.error_text();
    EXPECT_EQ(r.value["networks"], Json(c.networks)) << c.args.dump();
    EXPECT_EQ(r.value["hosts"], Json::parse(R"([{"host":"192.168.77.9","port":9100}])")) << c.args.dump();
    EXPECT_EQ(r.value["neighbours"], 0);
    EXPECT_TRUE(r.value["lastNetwork"].is_null()) << "a system printer printed last";
  }

  Reply forbidden = commands.call("scan_printers", Json::object(), kCrmPage);
  EXPECT_FALSE(forbidden.ok);
  EXPECT_EQ(forbidden.error_text(), "Forbidden");

  *commands.state().last_printer.lock() = "tcp:192.168.77.9:9100";
  EXPECT_EQ(commands.call("scan_printers", Json::object()).value["lastNetwork"], "192.168.77.9:9100");
  try {
    auto g = commands.state().last_printer.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  Reply poisoned = commands.call("scan_printers", Json::object());
  ASSERT_TRUE(poisoned.ok) << poisoned.error_text();
  EXPECT_TRUE(poisoned.value["lastNetwork"].is_null());
}

void ScanWithoutNetwork() {
  Commands commands;
  Reply none = commands.call("scan_printers", Json::object());
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.error_text(), "Unable to detect the local network");

  Reply named = commands.call("scan_printers", {{"prefix", "192.168.5"}});
  ASSERT_TRUE(named.ok) << named.error_text();
  EXPECT_EQ(named.ordered_text, R"({"networks":["192.168.5"],"neighbours":0,"hosts":[],"lastNetwork":null})");
}

void TestPrinter() {
  Listener printer("192.168.77.9", 9100);
  testing::Received got;
  std::thread peer([&] {
    if (auto c = printer.accept()) got = testing::read_to_end(c->get());
  });
  Commands commands;
  Reply ok = commands.call("test_printer", {{"host", "192.168.77.9"}, {"port", 9100u}});
  peer.join();
  EXPECT_TRUE(ok.ok) << ok.error_text();
  EXPECT_TRUE(ok.value.is_null());
  EXPECT_TRUE(got.ended) << "the test closes its connection";
  EXPECT_TRUE(got.bytes.empty()) << "the test sends nothing";

  struct Case {
    Json args;
    Caller caller;
    std::string error;
  };
  // The silent printer is the resolved neighbour: at an address without one the attempt ends with
  // "No route to host" at about 3.07 s, against the connection test's limit of 3 s; on a loaded
  // machine that came first.
  const Case cases[] = {
      {{{"host", "192.168.77.9"}, {"port", 9101u}}, kSettingsPage, "Connection refused (os error 111)"},
      {{{"host", kSilentPrinter}, {"port", 9100u}}, kSettingsPage, "Printer timed out"},
      {{{"host", " 192.168.77.9"}, {"port", 9100u}}, kSettingsPage, "Use the printer's local IPv4 address"},
      {{{"host", "192.168.77.9\n"}, {"port", 9100u}}, kSettingsPage, "Use the printer's local IPv4 address"},
      {{{"host", "8.8.8.8"}, {"port", 9100u}}, kSettingsPage, "Only a private network printer is allowed"},
      {{{"host", "192.168.77.9"}, {"port", 0u}}, kSettingsPage, "Only a private network printer is allowed"},
      {{{"host", "192.168.77.9"}, {"port", 9100u}}, kCrmPage, "Forbidden"},
      {{{"host", "192.168.77.9"}}, kSettingsPage, "command test_printer missing required key port"},
      {{{"host", "192.168.77.9"}, {"port", 70000u}},
       kSettingsPage,
       "invalid args `port` for command `test_printer`: invalid value: integer `70000`, expected u16"},
  };
  for (const auto& c : cases) {
    Reply r = commands.call("test_printer", c.args, c.caller);
    EXPECT_FALSE(r.ok) << c.args.dump();
    EXPECT_EQ(r.error_text(), c.error) << c.args.dump();
  }
}

void OutputToPrivatePrinters() {
  asio::thread_pool pool(2);
  std::vector<std::uint8_t> bytes(43236, 0x5A);

  Listener printer("192.168.77.10", 9100);
  testing::Received got;
  std::thread peer([&] {
    if (auto c = printer.accept()) got = testing::read_to_end(c->get());
  });
  auto address = printer_socket_address("192.168.77.10", 9100);
  ASSERT_TRUE(address.ok());
  Status sent = testing::run_coroutine(pool.get_executor(), send_raw_tcp_within(to_endpoint(*address), bytes, 15s));
  peer.join();
  EXPECT_TRUE(sent.ok()) << sent.error();
  EXPECT_TRUE(got.ended);
  EXPECT_TRUE(got.bytes == bytes);

  // A printer address where nobody answers: the caller's limit ends the connection attempt.
  auto silent = printer_socket_address(kSilentPrinter, 9100);
  ASSERT_TRUE(silent.ok());
  Status s = testing::run_coroutine(pool.get_executor(), send_raw_tcp_within(to_endpoint(*silent), bytes, 500ms));
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Printer timed out");
}

struct InnerTest {
  const char* name;
  void (*body)();
};

const InnerTest kInnerTests[] = {{"ScanFindsAnsweringHosts", ScanFindsAnsweringHosts},
                                 {"ScanPrefixes", ScanPrefixes},
                                 {"ScanWithoutNetwork", ScanWithoutNetwork},
                                 {"TestPrinter", TestPrinter},
                                 {"OutputToPrivatePrinters", OutputToPrivatePrinters}};

class Inner : public ::testing::Test {
 public:
  explicit Inner(void (*body)()) : body_(body) {}
  void TestBody() override { body_(); }

 private:
  void (*body_)();
};

}  // namespace
}  // namespace zavo_crm_lib

// The inner tests exist only in the run inside a namespace, so the test list outside shows the outer
// tests alone.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (zavo_crm_lib::testing::inside_namespace_run()) {
    for (const auto& t : zavo_crm_lib::kInnerTests)
      ::testing::RegisterTest("Inner", t.name, nullptr, nullptr, __FILE__, __LINE__,
                              [body = t.body]() -> ::testing::Test* { return new zavo_crm_lib::Inner(body); });
  }
  return RUN_ALL_TESTS();
}
