// The hosts that a printer scan probes and the answers it reports.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/json_read.hpp"
#include "config/printer_address.hpp"

namespace zavo_crm_lib {

inline constexpr std::uint16_t kProbePorts[] = {9100, 9101, 9102, 9103};

struct ScanHost {
  std::string host;  // dotted decimal
  std::uint16_t port = 0;

  bool operator==(const ScanHost&) const = default;
};

struct ScanResult {
  std::vector<std::string> networks;
  std::size_t neighbours = 0;
  std::vector<ScanHost> hosts;
  std::optional<std::string> last_network;
};

// The neighbours first (each private printer address once, in the given order), then hosts .1 to
// .254 of each prefix in order, skipping addresses already taken.
std::vector<Ipv4Octets> collect_candidate_hosts(const std::vector<std::string>& networks,
                                                const std::vector<Ipv4Octets>& neighbours);

// The answers, ordered by host text (byte by byte) and then by port.
using ScanAnswers = std::set<std::pair<std::string, std::uint16_t>>;

// One entry per host: the first pair of each host in the set's order, its lowest answering port.
std::vector<ScanHost> collect_found_hosts(const ScanAnswers& answers);

// Stable sort by the host address as a 32-bit number; a host that is not an address counts as 0.
void sort_scan_hosts(std::vector<ScanHost>& hosts);

// The reply: `networks`, `neighbours`, `hosts` (each `host`, `port`) and `lastNetwork`, in this order.
OrderedJson scan_result_json(const ScanResult& result);

}  // namespace zavo_crm_lib
