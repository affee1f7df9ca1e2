/*
 * Lists the machine's IPv4 addresses with getifaddrs and turns the private ones into /24 prefixes
 * for the printer scan; adapter_networks joins the two steps.
 */
#include "discovery/adapter_networks.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <set>

#include "discovery/scan_address.hpp"

namespace zavo_crm_lib {

std::vector<std::string> adapter_networks_from(const std::vector<Ipv4Octets>& addresses) {
  std::set<std::string> prefixes;
  for (const auto& a : addresses)
    if (a[0] != 127 && is_private_printer_ip(a)) prefixes.insert(network_prefix_of(a));
  return {prefixes.begin(), prefixes.end()};
}

std::vector<Ipv4Octets> adapter_ipv4_addresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::vector<Ipv4Octets> out;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    // Entries without an address, and entries of other families, are skipped.
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in sin;
    // The address is copied out with memcpy instead of being read through a cast pointer.
    std::memcpy(&sin, it->ifa_addr, sizeof sin);
    std::uint32_t host_order = ntohl(sin.sin_addr.s_addr);
    Ipv4Octets a{static_cast<std::uint8_t>(host_order >> 24), static_cast<std::uint8_t>(host_order >> 16),
                 static_cast<std::uint8_t>(host_order >> 8), static_cast<std::uint8_t>(host_order)};
    if (a[0] == 169 && a[1] == 254) continue;
    out.push_back(a);
  }
  freeifaddrs(list);
  return out;
}

std::vector<std::string> adapter_networks() { return adapter_networks_from(adapter_ipv4_addresses()); }

}  // namespace zavo_crm_lib
