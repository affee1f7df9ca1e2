// The neighbour listings: the text of "arp -a" and the Linux table /proc/net/arp. What comes out is
// at most 256 private printer addresses, each once, in ascending order.
#include "discovery/neighbours.hpp"
#include "discovery/scan_address.hpp"
#include "fuzz/fuzz_support.hpp"

using namespace zavo_crm_lib;
using namespace zavo_fuzz;

namespace {
void check_neighbours(const std::vector<Ipv4Octets>& found) {
  FUZZ_CHECK(found.size() <= kNeighbourLimit);
  for (std::size_t i = 0; i < found.size(); ++i) {
    FUZZ_CHECK(is_private_printer_ip(found[i]));
    if (i > 0) FUZZ_CHECK(ipv4_value(found[i - 1]) < ipv4_value(found[i]));
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = as_text(data, size);
  check_neighbours(neighbours_from_arp_text(text));
  check_neighbours(neighbours_from_proc_net_arp(text));
  return 0;
}
