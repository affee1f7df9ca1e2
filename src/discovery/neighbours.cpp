/*
 * Reads ARP neighbour tables and keeps the private printer addresses in them. Both parsers split
 * the text into lines and words, collect matching addresses in a set ordered and deduplicated by
 * ipv4_value, and return the lowest kNeighbourLimit of them. arp_neighbours reads /proc/net/arp
 * with the column-based parser; neighbours_from_arp_text takes the first word on a line that
 * parses as a dotted quad.
 */
#include "discovery/neighbours.hpp"

#include <charconv>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "discovery/scan_address.hpp"
#include "records/unicode_text.hpp"

namespace zavo_crm_lib {

namespace {

struct ByValue {
  bool operator()(const Ipv4Octets& a, const Ipv4Octets& b) const { return ipv4_value(a) < ipv4_value(b); }
};

std::vector<Ipv4Octets> lowest(const std::set<Ipv4Octets, ByValue>& found) {
  std::vector<Ipv4Octets> out;
  for (const auto& a : found) {
    // The set yields addresses from the lowest value up, so the first kNeighbourLimit taken are
    // the lowest.
    if (out.size() == kNeighbourLimit) break;
    out.push_back(a);
  }
  return out;
}

// Calls `fn` for every line, without its line feed and a carriage return before it.
template <class Fn>
void for_each_line(std::string_view text, Fn fn) {
  std::size_t start = 0;
  // With <= an empty final piece is still reached and then dropped: "a\n" gives only "a", empty
  // text gives nothing, and "a\n\nb" keeps the empty middle line.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    bool last = end == std::string_view::npos;
    std::string_view line = text.substr(start, last ? std::string_view::npos : end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!(last && line.empty())) fn(line);
    if (last) break;
    start = end + 1;
  }
}

// Splits a line at Unicode white space (invalid UTF-8 bytes are never white space).
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  std::size_t word_start = std::string_view::npos;
  while (pos < line.size()) {
    std::size_t here = pos;
    char32_t c = next_code_point(line, pos);
    if (is_unicode_white_space(c)) {
      if (word_start != std::string_view::npos) out.push_back(line.substr(word_start, here - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = here;
    }
  }
  if (word_start != std::string_view::npos) out.push_back(line.substr(word_start));
  return out;
}

}  // namespace

std::vector<Ipv4Octets> neighbours_from_arp_text(std::string_view text) {
  std::set<Ipv4Octets, ByValue> found;
  for_each_line(text, [&](std::string_view line) {
    std::optional<Ipv4Octets> address;
    for (auto w : words(line))
      if ((address = parse_dotted_quad(w))) break;
    if (!address) return;
    // A line starting with "Interface" is skipped even though it holds an address.
    if (trim_white_space(line).starts_with("Interface")) return;
    if (is_private_printer_ip(*address)) found.insert(*address);
  });
  return lowest(found);
}

std::vector<Ipv4Octets> neighbours_from_proc_net_arp(std::string_view text) {
  std::set<Ipv4Octets, ByValue> found;
  bool header = true;
  for_each_line(text, [&](std::string_view line) {
    // The first line is the column header.
    if (std::exchange(header, false)) return;
    auto w = words(line);
    // The address is the first column and the flags are the third.
    if (w.size() < 3) return;
    auto address = parse_dotted_quad(w[0]);
    std::string_view flags = w[2];
    if (!address || !flags.starts_with("0x")) return;
    unsigned value = 0;
    // All the hex digits after "0x" must be read; any trailing character refuses the line.
    auto [end, ec] = std::from_chars(flags.data() + 2, flags.data() + flags.size(), value, 16);
    if (ec != std::errc() || end != flags.data() + flags.size()) return;
    constexpr unsigned kResolved = 0x2;  // ATF_COM
    // For example, flags 0x2 or 0x6 keep the address, and 0x0 drops it.
    if ((value & kResolved) && is_private_printer_ip(*address)) found.insert(*address);
  });
  return lowest(found);
}

std::vector<Ipv4Octets> arp_neighbours() {
  std::ifstream in("/proc/net/arp", std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A read error gives no neighbours rather than a partial table.
  if (in.bad()) return {};
  return neighbours_from_proc_net_arp(text);
}

}  // namespace zavo_crm_lib
