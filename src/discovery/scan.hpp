// A network printer scan: the machine's /24 networks and ARP neighbours (listed on the blocking
// pool), an optional network named by the user in front, then probes of every candidate host on
// the ports 9100 to 9103.
#pragma once

#include <asio.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "discovery/scan_hosts.hpp"

namespace zavo_crm_lib {

inline constexpr const char* kInvalidNetworkText = "Invalid network";
inline constexpr const char* kNoLocalNetworkText = "Unable to detect the local network";

struct ScanListing {
  std::vector<std::string> networks;
  std::vector<Ipv4Octets> neighbours;
};

// The machine's adapter networks, then its neighbours (blocking).
ScanListing list_local_network();

// The user's network text: white space removed at both ends; empty counts as none; otherwise it
// must be a valid network prefix ("Invalid network").
Result<std::optional<std::string>> read_scan_prefix(const std::optional<std::string>& prefix);

// Runs `list` on the blocking pool (an exception becomes its text as the error), puts `prefix` in
// front of the networks unless listed already, fails with "Unable to detect the local network"
// when there is neither a network nor a neighbour, probes the candidates and logs the summary line.
// `last_network` is left empty for the caller.
asio::awaitable<Result<ScanResult>> scan_network(asio::any_io_executor blocking, std::optional<std::string> prefix,
                                                 std::function<ScanListing()> list = list_local_network);

}  // namespace zavo_crm_lib
