// Which addresses and networks the printer scan may look at: private IPv4 hosts with a host number
// from 1 to 254, and /24 network prefixes written as three octets ("192.168.1").
#pragma once

#include <string>
#include <string_view>

#include "config/printer_address.hpp"

namespace zavo_crm_lib {

// Passes the printer address rule with port 9100 and its last octet is from 1 to 254.
bool is_private_printer_ip(const Ipv4Octets& address);

// Three parts of one to three ASCII digits joined by "."; the text followed by ".1" must be a
// strict dotted quad that passes is_private_printer_ip.
bool is_valid_network_prefix(std::string_view text);

// The /24 prefix of an address: its first three octets in decimal joined by ".".
std::string network_prefix_of(const Ipv4Octets& address);

// The address as a 32-bit number, first octet most significant.
inline std::uint32_t ipv4_value(const Ipv4Octets& a) {
  return (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | a[3];
}

}  // namespace zavo_crm_lib
