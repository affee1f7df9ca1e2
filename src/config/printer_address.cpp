/*
 * Parses and checks a printer's IPv4 address: parse_dotted_quad reads the text, is_private_range
 * tests the first octets, and printer_socket_address combines both with the port check that
 * check_printer_address reduces to a verdict.
 */
#include "config/printer_address.hpp"

namespace zavo_crm_lib {

std::optional<Ipv4Octets> parse_dotted_quad(std::string_view text) {
  // Four three-digit numbers and three dots come to 15 characters, so any longer text cannot be a
  // quad.
  if (text.size() > 15) return std::nullopt;
  Ipv4Octets out{};
  std::size_t part = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t start = i;
    unsigned value = 0;
    // Reading stops after three digits, so "1234.0.0.1" stops after "123" and then fails the dot
    // check.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    std::size_t digits = i - start;
    if (digits == 0 || value > 255) return std::nullopt;
    // "01" and "00" are refused here; a lone "0" is accepted.
    if (digits > 1 && text[start] == '0') return std::nullopt;
    out[part++] = static_cast<std::uint8_t>(value);
    if (part == 4) break;
    if (i >= text.size() || text[i] != '.') return std::nullopt;
    ++i;
  }
  // A fourth digit, a port, a blank or anything else after the last number refuses the text.
  if (i != text.size()) return std::nullopt;
  return out;
}

bool is_private_range(const Ipv4Octets& o) {
  return o[0] == 10 || (o[0] == 172 && o[1] >= 16 && o[1] <= 31) || (o[0] == 192 && o[1] == 168);
}

Result<PrinterAddress> printer_socket_address(const std::string& host, std::uint16_t port) {
  auto octets = parse_dotted_quad(host);
  if (!octets) return err(kUseLocalIpv4Text);
  if (!is_private_range(*octets) || port == 0) return err(kOnlyPrivatePrinterText);
  return PrinterAddress{*octets, port};
}

Status check_printer_address(const std::string& host, std::uint16_t port) {
  auto r = printer_socket_address(host, port);
  if (!r.ok()) return err(r.error());
  return Status::success();
}

std::string format_ipv4(const Ipv4Octets& o) {
  return std::to_string(o[0]) + "." + std::to_string(o[1]) + "." + std::to_string(o[2]) + "." + std::to_string(o[3]);
}

}  // namespace zavo_crm_lib
