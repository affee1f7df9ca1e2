// Gives the test process a network namespace of its own with private addresses on its loopback
// device, so that real TCP listeners can stand in for network printers (the printer address rule
// accepts private IPv4 addresses only). Set up once, before any test starts a thread: threads made
// later live in the same namespace, and nothing the tests send can leave it.
#pragma once

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace zavo_crm_lib::testing {

// The private addresses on the namespace's loopback device.
inline constexpr const char* kPrinterHostA = "10.88.0.1";
inline constexpr const char* kPrinterHostB = "10.88.0.2";
// In the private range, on no interface: a connection attempt fails at once.
inline constexpr const char* kUnreachableHost = "10.88.1.1";

class PrivateNetwork : public ::testing::Environment {
 public:
  static const std::string& unavailable() { return why_; }

  void SetUp() override {
    if (::geteuid() != 0) {
      why_ = "a network namespace needs root";
      return;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
      why_ = "unshare(CLONE_NEWNET) failed";
      return;
    }
    const std::string setup = std::string("ip link set lo up && ip addr add ") + kPrinterHostA +
                              "/32 dev lo && ip addr add " + kPrinterHostB + "/32 dev lo";
    if (std::system((setup + " >/dev/null 2>&1").c_str()) != 0) why_ = "the loopback device could not be set up";
  }

 private:
  static inline std::string why_;
};

// Registers the environment once per test binary.
inline const bool kPrivateNetworkRegistered = (::testing::AddGlobalTestEnvironment(new PrivateNetwork), true);

}  // namespace zavo_crm_lib::testing
