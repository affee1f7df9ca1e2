// The /24 networks of the machine's own private addresses, which the printer scan walks.
#pragma once

#include <string>
#include <vector>

#include "config/printer_address.hpp"

namespace zavo_crm_lib {

// The prefixes (three octets) of the given unicast IPv4 addresses: an address counts when its first
// octet is not 127 and it is a private printer address; the prefix length is not looked at, so each
// address stands for the /24 of its first three octets. Each prefix once, ordered byte by byte as
// texts ("10.0.5" before "192.168.1", "192.168.10" before "192.168.2").
std::vector<std::string> adapter_networks_from(const std::vector<Ipv4Octets>& addresses);

// The IPv4 unicast addresses of the machine's interfaces (getifaddrs), link-local 169.254.x.x left
// out. None when the listing fails.
std::vector<Ipv4Octets> adapter_ipv4_addresses();

// adapter_networks_from(adapter_ipv4_addresses()) (blocking).
std::vector<std::string> adapter_networks();

}  // namespace zavo_crm_lib
