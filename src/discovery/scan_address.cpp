/*
 * Decides which hosts and /24 prefixes the scan may touch, with the shared printer address rule
 * deciding what counts as private.
 */
#include "discovery/scan_address.hpp"

namespace zavo_crm_lib {

bool is_private_printer_ip(const Ipv4Octets& address) {
  // The port is fixed, so only the address decides; the octet test drops .0 and .255.
  return check_printer_address(format_ipv4(address), 9100).ok() && address[3] >= 1 && address[3] <= 254;
}

bool is_valid_network_prefix(std::string_view text) {
  std::size_t parts = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || part.size() > 3) return false;
    for (char c : part)
      if (c < '0' || c > '9') return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts != 3) return false;
  // Adding ".1" turns the prefix into a host address, so the host rule can judge the whole
  // network.
  auto address = parse_dotted_quad(std::string(text) + ".1");
  return address && is_private_printer_ip(*address);
}

std::string network_prefix_of(const Ipv4Octets& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]);
}

}  // namespace zavo_crm_lib
