/*
 * Builds the candidate list that the probes take in order, and turns the set of probe answers into
 * the reported hosts and the reply JSON. Candidates are checked against one set of 32-bit address
 * values, so a neighbour that lies inside a scanned /24 is probed only once, at its earlier place.
 */
#include "discovery/scan_hosts.hpp"

#include <algorithm>
#include <unordered_set>

#include "discovery/scan_address.hpp"

namespace zavo_crm_lib {

std::vector<Ipv4Octets> collect_candidate_hosts(const std::vector<std::string>& networks,
                                                const std::vector<Ipv4Octets>& neighbours) {
  std::vector<Ipv4Octets> out;
  // Address values already queued; insert().second is false for a repeat.
  std::unordered_set<std::uint32_t> taken;
  for (const auto& n : neighbours)
    if (is_private_printer_ip(n) && taken.insert(ipv4_value(n)).second) out.push_back(n);
  for (const auto& prefix : networks)
    for (int host = 1; host <= 254; ++host) {
      // A prefix that does not parse into addresses gives no hosts and no error.
      auto a = parse_dotted_quad(prefix + "." + std::to_string(host));
      if (a && is_private_printer_ip(*a) && taken.insert(ipv4_value(*a)).second) out.push_back(*a);
    }
  return out;
}

std::vector<ScanHost> collect_found_hosts(const ScanAnswers& answers) {
  std::vector<ScanHost> out;
  for (const auto& [host, port] : answers)
    if (out.empty() || out.back().host != host) out.push_back(ScanHost{host, port});
  return out;
}

void sort_scan_hosts(std::vector<ScanHost>& hosts) {
  auto key = [](const ScanHost& h) -> std::uint32_t {
    auto a = parse_dotted_quad(h.host);
    // Text that is not an address sorts first as 0, and the stable sort keeps such entries in
    // their current order.
    return a ? ipv4_value(*a) : 0;
  };
  std::stable_sort(hosts.begin(), hosts.end(), [&](const ScanHost& a, const ScanHost& b) { return key(a) < key(b); });
}

OrderedJson scan_result_json(const ScanResult& result) {
  OrderedJson hosts = OrderedJson::array();
  for (const auto& h : result.hosts) {
    OrderedJson entry = OrderedJson::object();
    entry["host"] = h.host;
    entry["port"] = h.port;
    hosts.push_back(std::move(entry));
  }
  OrderedJson out = OrderedJson::object();
  out["networks"] = result.networks;
  out["neighbours"] = result.neighbours;
  out["hosts"] = std::move(hosts);
  // The key is always written: null when no network is set.
  out["lastNetwork"] = result.last_network ? OrderedJson(*result.last_network) : OrderedJson(nullptr);
  return out;
}

}  // namespace zavo_crm_lib
