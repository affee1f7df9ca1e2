/*
 * Checks the printer-discovery rules. They cover which three-part texts count as private network
 * prefixes, how a typed prefix is trimmed and validated, and which single addresses may be probed
 * as printers. They also cover how adapter and neighbour addresses become a probe list without
 * repeats, and how answering hosts are reduced, sorted and written as JSON. Each test runs a table
 * of inputs through one function and compares the result with the expected value, so a new rule
 * case is a new row. The FoundHosts tests call collect_found_hosts before sort_scan_hosts, and
 * their expectations hold for that sequence.
 */
#include <gtest/gtest.h>

#include "discovery/adapter_networks.hpp"
#include "discovery/scan.hpp"
#include "discovery/scan_address.hpp"
#include "discovery/scan_hosts.hpp"

namespace zavo_crm_lib {
namespace {

// Accepted prefixes lie in 10/8, 172.16/12 or 192.168/16 and consist of exactly three plain ASCII
// decimal parts of 0 to 255. A part may not have a leading zero, and the text may not contain a
// sign, whitespace, a port, a mask or an embedded NUL. For example, "172.31.255" passes, while
// "172.32.0" and "172.15.9" fall just outside the 16 to 31 second part. Loopback "127.0.0" is
// refused as well.
TEST(NetworkPrefixRule, AcceptsOnlyPrivateThreeOctetPrefixes) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"192.168.1", true}, {"172.16.0", true}, {"172.31.255", true}, {"10.0.0", true}, {"10.255.255", true},
      {"192.168.1.0", false}, {"192.168.01", false}, {"192.168.256", false}, {"8.8.8", false},
      {"172.32.0", false}, {"172.15.9", false}, {"192.168", false}, {"", false}, {"..", false},
      {"192.168.1.", false}, {".192.168.1", false}, {"192..168", false}, {"+10.0.0", false},
      {" 10.0.0", false}, {"10.0.0 ", false}, {"10.0.0\n", false}, {"0x0a.0.0", false}, {"010.0.0", false},
      {"10.0.00", false}, {"1000.0.0", false}, {"10.-0.0", false}, {"127.0.0", false},
      {"\xEF\xBC\x91\xEF\xBC\x90.0.0", false},  // fullwidth digits
      {"10.0.\xD9\xA0", false},                  // Arabic-Indic zero
      {"192.168.1:9100", false}, {"192.168.1/24", false}, {std::string("10.0.0\0", 7), false}};
  // The text is quoted in the failure message so that stray whitespace or control characters stay
  // visible.
  for (const auto& c : cases) EXPECT_EQ(is_valid_network_prefix(c.text), c.valid) << "'" << c.text << "'";
}

// read_scan_prefix yields a result holding an optional prefix. Missing, empty or whitespace-only
// input, including no-break and ideographic spaces, means "no prefix" rather than an error. The
// ends are trimmed before validation. A space inside the text is not trimmed, so "192. 168.1"
// still fails with "Invalid network".
TEST(NetworkPrefixRule, UserTextIsTrimmedAndBlankMeansNone) {
  struct Case {
    std::optional<std::string> given;
    std::optional<std::string> expected;  // the prefix to scan
    const char* error;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, nullptr},
      {"", std::nullopt, nullptr},
      {" \t\r\n", std::nullopt, nullptr},
      {"\xE3\x80\x80", std::nullopt, nullptr},  // ideographic space only
      {"  192.168.5\t", "192.168.5", nullptr},
      {"\xC2\xA0" "10.1.2\xE3\x80\x80", "10.1.2", nullptr},  // no-break and ideographic spaces around
      {"192.168.1.0", std::nullopt, "Invalid network"},
      {" 8.8.8 ", std::nullopt, "Invalid network"},
      {"192. 168.1", std::nullopt, "Invalid network"},
  };
  for (const auto& c : cases) {
    auto r = read_scan_prefix(c.given);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.given.value_or("(none)");
      EXPECT_EQ(r.error(), c.error);
    } else {
      // The error text is appended so that an unexpected refusal shows its reason.
      ASSERT_TRUE(r.ok()) << c.given.value_or("(none)") << ": " << r.error();
      EXPECT_EQ(*r, c.expected) << c.given.value_or("(none)");
    }
  }
}

TEST(PrivatePrinterIp, NeedsAPrivateRangeAndAHostNumberFrom1To254) {
  struct Case {
    Ipv4Octets a;
    bool ok;
  };
  for (const auto& c : {Case{{192, 168, 1, 1}, true}, Case{{192, 168, 1, 254}, true}, Case{{10, 0, 0, 0}, false},
                        Case{{192, 168, 1, 255}, false}, Case{{172, 16, 5, 9}, true}, Case{{172, 32, 5, 9}, false},
                        Case{{127, 0, 0, 1}, false}, Case{{8, 8, 8, 8}, false}, Case{{224, 0, 0, 22}, false}})
    EXPECT_EQ(is_private_printer_ip(c.a), c.ok) << format_ipv4(c.a);
}

TEST(AdapterNetworks, EachPrivateAddressStandsForItsSlash24InTextOrder) {
  std::vector<Ipv4Octets> addresses = {
      {192, 168, 2, 5}, {192, 168, 10, 3}, {10, 0, 5, 7},  {127, 0, 0, 1},  {8, 8, 8, 8},
      {192, 168, 2, 9}, {10, 1, 2, 3},     {172, 16, 0, 255}, {192, 168, 1, 0}, {169, 254, 3, 4}};
  EXPECT_EQ(adapter_networks_from(addresses),
            (std::vector<std::string>{"10.0.5", "10.1.2", "192.168.10", "192.168.2"}));
  // An empty address list gives an empty network list.
  EXPECT_TRUE(adapter_networks_from({}).empty());
}

TEST(CandidateHosts, NeighboursComeFirstAndEveryAddressOnce) {
  std::vector<Ipv4Octets> neighbours = {{192, 168, 1, 5}, {10, 0, 0, 7}, {8, 8, 8, 8}, {192, 168, 1, 5}, {10, 0, 0, 255}};
  auto hosts = collect_candidate_hosts({"192.168.1", "10.0.0", "192.168.1"}, neighbours);
  ASSERT_EQ(hosts.size(), 2u + 253 + 253);
  EXPECT_EQ(hosts[0], (Ipv4Octets{192, 168, 1, 5}));
  EXPECT_EQ(hosts[1], (Ipv4Octets{10, 0, 0, 7}));
  EXPECT_EQ(hosts[2], (Ipv4Octets{192, 168, 1, 1}));
  // Indices 2 to 5 hold .1 to .4, so index 6 must hold .6, because .5 is already listed as a
  // neighbour.
  EXPECT_EQ(hosts[2 + 3], (Ipv4Octets{192, 168, 1, 4}));
  EXPECT_EQ(hosts[2 + 4], (Ipv4Octets{192, 168, 1, 6})) << "the neighbour .5 is not probed twice";
  // The 253 entries of 192.168.1 occupy indices 2 to 254, so the second network starts at index
  // 255.
  EXPECT_EQ(hosts[2 + 252], (Ipv4Octets{192, 168, 1, 254}));
  EXPECT_EQ(hosts[2 + 253], (Ipv4Octets{10, 0, 0, 1}));
  EXPECT_EQ(hosts.back(), (Ipv4Octets{10, 0, 0, 254}));
}

// Texts that are not valid private prefixes (public, loopback, four-part or non-numeric) are
// skipped instead of swept.
TEST(CandidateHosts, NonPrivateNetworkTextsGiveNoHosts) {
  EXPECT_TRUE(collect_candidate_hosts({"8.8.8", "127.0.0", "192.168.1.2", "x"}, {}).empty());
}

TEST(FoundHosts, OneEntryPerHostWithItsLowestPortInNumericOrder) {
  ScanAnswers answers = {{"192.168.1.10", 9100}, {"192.168.1.9", 9103}, {"192.168.1.9", 9101},
                         {"10.0.0.2", 9102}, {"192.168.1.100", 9100}};
  auto hosts = collect_found_hosts(answers);
  sort_scan_hosts(hosts);
  EXPECT_EQ(hosts, (std::vector<ScanHost>{{"10.0.0.2", 9102},
                                          {"192.168.1.9", 9101},
                                          {"192.168.1.10", 9100},
                                          {"192.168.1.100", 9100}}));
}

// Texts that do not parse as an address sort as address zero, ahead of every real address. Because
// the sort is stable, "name-b" stays ahead of "name-a" in input order, although text order would
// swap them.
TEST(FoundHosts, SortIsStableAndTextsThatAreNoAddressCountAsZero) {
  std::vector<ScanHost> hosts = {{"192.168.1.2", 9100}, {"name-b", 9100}, {"10.0.0.1", 9100}, {"name-a", 9101}};
  sort_scan_hosts(hosts);
  EXPECT_EQ(hosts, (std::vector<ScanHost>{{"name-b", 9100}, {"name-a", 9101}, {"10.0.0.1", 9100}, {"192.168.1.2", 9100}}));
}

// The keys come out as networks, neighbours, hosts and lastNetwork, in that order. Each host is an
// object with host and port. lastNetwork is null while last_network is unset and its text once
// set, and emptied lists are written as empty arrays.
TEST(ScanResultJson, KeysInRecordOrderAndNullWithoutANetworkPrinter) {
  ScanResult r;
  r.networks = {"192.168.1", "10.0.0"};
  r.neighbours = 2;
  r.hosts = {{"192.168.1.9", 9101}};
  EXPECT_EQ(scan_result_json(r).dump(),
            R"({"networks":["192.168.1","10.0.0"],"neighbours":2,"hosts":[{"host":"192.168.1.9","port":9101}],"lastNetwork":null})");
  r.last_network = "192.168.1.50:9100";
  r.hosts.clear();
  r.networks.clear();
  EXPECT_EQ(scan_result_json(r).dump(),
            R"({"networks":[],"neighbours":2,"hosts":[],"lastNetwork":"192.168.1.50:9100"})");
}

}  // namespace
}  // namespace zavo_crm_lib
