// The rule that keeps network printing on the local private network: a printer is named only by a
// dotted-quad IPv4 address in 10.0.0.0/8, 172.16.0.0/12 or 192.168.0.0/16, with a port other than 0.
// Used by settings validation, the receipt job, the connection test and the network scan.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zavo_crm_lib {

inline constexpr const char* kUseLocalIpv4Text = "Use the printer's local IPv4 address";
inline constexpr const char* kOnlyPrivatePrinterText = "Only a private network printer is allowed";

using Ipv4Octets = std::array<std::uint8_t, 4>;

// A printer's socket address: four octets and a port.
struct PrinterAddress {
  Ipv4Octets octets{};
  std::uint16_t port = 0;

  bool operator==(const PrinterAddress&) const = default;
};

// Reads a strict dotted quad: four decimal numbers of one to three ASCII digits, 0..255, no leading
// zero except the number 0 itself, single dots, nothing else; at most 15 characters.
std::optional<Ipv4Octets> parse_dotted_quad(std::string_view text);

// True for 10.x.x.x, 172.16.x.x to 172.31.x.x and 192.168.x.x.
bool is_private_range(const Ipv4Octets& octets);

// The address rule: the host unchanged (not trimmed) and the port. Errors: kUseLocalIpv4Text when the
// host is not a dotted quad, kOnlyPrivatePrinterText when it is not private or the port is 0.
Result<PrinterAddress> printer_socket_address(const std::string& host, std::uint16_t port);

// The same rule when only the verdict matters.
Status check_printer_address(const std::string& host, std::uint16_t port);

// Dotted decimal form of an address (no leading zeros).
std::string format_ipv4(const Ipv4Octets& octets);

}  // namespace zavo_crm_lib
