// Scan outcomes that end before any probe leaves the machine. Scans that probe real addresses run in
// a network namespace (tests/integration/network).
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/runtime.hpp"
#include "common/logging.hpp"
#include "discovery/scan.hpp"
#include "unit/printing/run_coroutine.hpp"

namespace zavo_crm_lib {
namespace {

// Logging goes to log_ with the pattern "[%n][%l] %v", so tests can match the logger name and
// level. TearDown puts a stdout sink back because log_ is destroyed with the fixture.
class ScanWithoutTraffic : public ::testing::Test {
 protected:
  Result<ScanResult> scan(std::optional<std::string> prefix, std::function<ScanListing()> list) {
    // Runs scan_network on the runtime's executor, with its blocking work on the blocking
    // executor, and waits for the result.
    return testing::run_coroutine(runtime_.executor(),
                                  scan_network(runtime_.blocking_executor(), std::move(prefix), std::move(list)));
  }
  void SetUp() override {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
    sink->set_pattern("[%n][%l] %v");
    set_log_sinks({sink});
  }
  void TearDown() override { set_log_sinks({std::make_shared<spdlog::sinks::stdout_sink_mt>()}); }

  Runtime runtime_{2, 1};
  std::ostringstream log_;
};

TEST_F(ScanWithoutTraffic, NoNetworkAndNoNeighbourIsAnError) {
  // No prefix and an empty listing leave nothing to scan.
  auto r = scan(std::nullopt, [] { return ScanListing{}; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Unable to detect the local network");
  EXPECT_EQ(log_.str().find("printer scan"), std::string::npos) << "a failed scan logs no summary";
}

TEST_F(ScanWithoutTraffic, AFailedListingGivesItsTextAndTheScanStops) {
  // An exception thrown by the listing becomes the scan's error text.
  auto r = scan("192.168.1", []() -> ScanListing { throw std::runtime_error("adapter listing broke"); });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "adapter listing broke");
}

TEST_F(ScanWithoutTraffic, ListedNeighboursAreCountedAndTheSummaryIsLogged) {
  // A neighbour that is no private printer address is listed but never probed.
  auto r = scan(std::nullopt, [] { return ScanListing{{}, {Ipv4Octets{8, 8, 8, 8}}}; });
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->networks.empty());
  EXPECT_EQ(r->neighbours, 1u);
  EXPECT_TRUE(r->hosts.empty());
  // The one listed neighbour is counted but not probed, so the summary reports 0 found.
  EXPECT_NE(log_.str().find("[zavo_crm_lib][info] printer scan: 0 networks, 1 neighbours, 0 found"), std::string::npos)
      << log_.str();
}

}  // namespace
}  // namespace zavo_crm_lib
