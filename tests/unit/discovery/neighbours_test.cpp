/*
 * Tests how neighbour addresses are taken from "arp -a" output and from the Linux /proc/net/arp
 * table. The parsers return IPv4 addresses, and the cases here show them keeping only private
 * ones, dropping host numbers 0 and 255, counting each address once and sorting numerically. texts
 * formats the results so that failures print readable addresses.
 */
#include "discovery/neighbours.hpp"

#include <gtest/gtest.h>

namespace zavo_crm_lib {
namespace {

std::vector<std::string> texts(const std::vector<Ipv4Octets>& v) {
  std::vector<std::string> out;
  for (const auto& a : v) out.push_back(format_ipv4(a));
  return out;
}

// What "arp -a" writes on a machine with two interfaces, with Windows line ends.
constexpr const char* kTwoInterfaces =
    "\r\n"
    "Interface: 192.168.1.34 --- 0x7\r\n"
    "  Internet Address      Physical Address      Type\r\n"
    "  192.168.1.1           aa-bb-cc-dd-ee-ff     dynamic\r\n"
    "  192.168.1.10          11-22-33-44-55-66     dynamic\r\n"
    "  192.168.1.255         ff-ff-ff-ff-ff-ff     static\r\n"
    "  224.0.0.22            01-00-5e-00-00-16     static\r\n"
    "  8.8.8.8               01-00-5e-00-00-17     static\r\n"
    "  239.255.255.250       01-00-5e-7f-ff-fa     static\r\n"
    "\r\n"
    "Interface: 10.0.5.2 --- 0xb\r\n"
    "  Internet Address      Physical Address      Type\r\n"
    "  10.0.5.1              00-11-22-33-44-55     dynamic\r\n"
    "  192.168.1.10          11-22-33-44-55-66     dynamic\r\n";

TEST(ArpText, TakesPrivateNeighboursOnceInNumericOrderAndSkipsInterfaceLines) {
  EXPECT_EQ(texts(neighbours_from_arp_text(kTwoInterfaces)),
            (std::vector<std::string>{"10.0.5.1", "192.168.1.1", "192.168.1.10"}));
}

// A line whose first word begins with the case-sensitive "Interface" is skipped, with or without
// blanks before it. A header in any other spelling is read like an ordinary line. Only the first
// word that parses as an address counts, so a public one cancels the line. No-break and
// ideographic spaces separate words, but a bracketed address, leading zeros or an invalid byte
// attached to the address make it no address.
TEST(ArpText, LineRules) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"localised header counts as a neighbour", "Schnittstelle: 192.168.1.34 --- 0x7\n", {"192.168.1.34"}},
      {"header after leading blanks", "   \tInterface: 192.168.1.34 --- 0x7\n", {}},
      {"header is case-sensitive", "interface: 192.168.1.34 --- 0x7\n", {"192.168.1.34"}},
      {"header word need not be followed by a colon", "Interfaces 192.168.1.34\n", {}},
      {"first address word decides", "8.8.8.8 192.168.1.8\n", {}},
      {"words before the address are passed over", "host at 192.168.1.7 ether\n", {"192.168.1.7"}},
      {"address in brackets is no address", "? (192.168.1.5) at 00:11:22:33:44:55 [ether] on eth0\n", {}},
      {"no-break space separates words", "192.168.1.11\xC2\xA0" "dynamic\n", {"192.168.1.11"}},
      {"ideographic space separates words", "x\xE3\x80\x80" "192.168.1.12\n", {"192.168.1.12"}},
      {"invalid byte glued to the address", "\xFF" "192.168.1.13 dynamic\n", {}},
      {"invalid byte as its own word", "\xFF 192.168.1.14 dynamic\n", {"192.168.1.14"}},
      {"leading zeros are not an address", "192.168.001.015 dynamic\n", {}},
      {"host number 0 and 255", "10.0.0.0 a\n10.0.0.255 b\n", {}},
      {"last line without line end", "a\n10.0.0.9", {"10.0.0.9"}},
      {"carriage return inside a line", "10.0.0.3\rdynamic\n", {"10.0.0.3"}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(neighbours_from_arp_text(c.text)), c.expected) << c.name;
}

TEST(ArpText, KeepsThe256LowestAddresses) {
  std::string text;
  for (int i = 299; i >= 0; --i) text += "  10.0." + std::to_string(i / 200) + "." + std::to_string(1 + i % 200) + " x dynamic\n";
  auto got = neighbours_from_arp_text(text);
  ASSERT_EQ(got.size(), 256u);
  EXPECT_EQ(format_ipv4(got.front()), "10.0.0.1");
  EXPECT_EQ(format_ipv4(got[199]), "10.0.0.200");
  EXPECT_EQ(format_ipv4(got.back()), "10.0.1.56");
}

TEST(ProcNetArp, TakesResolvedPrivateEntries) {
  const char* table =
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "192.168.1.20     0x1         0x2         02:00:00:00:00:14     *        eth0\n"
      "192.168.1.3      0x1         0x0         00:00:00:00:00:00     *        eth0\n"
      "10.99.0.7        0x1         0x6         02:00:00:00:00:07     *        veth0\n"
      "8.8.8.8          0x1         0x2         02:00:00:00:00:08     *        eth0\n"
      "192.168.1.255    0x1         0x2         ff:ff:ff:ff:ff:ff     *        eth0\n"
      "192.168.1.4      0x1         zz          02:00:00:00:00:04     *        eth0\n"
      "192.168.1.20     0x1         0x2         02:00:00:00:00:14     *        eth1\n";
  EXPECT_EQ(texts(neighbours_from_proc_net_arp(table)), (std::vector<std::string>{"10.99.0.7", "192.168.1.20"}));
  EXPECT_TRUE(neighbours_from_proc_net_arp("").empty());
}

}  // namespace
}  // namespace zavo_crm_lib
