/*
 * Checks check_printer_address against a table of host and port pairs. Each pair expects either
 * acceptance or one of two exported error texts. It also checks that printer_socket_address parses
 * a good host into octets and a port, and that format_ipv4 turns those octets back into the same
 * text. Each table row runs as its own parameterized test, and PrintTo names the row, so a failing
 * line shows the address it tried.
 */
#include "config/printer_address.hpp"

#include <gtest/gtest.h>

namespace zavo_crm_lib {
namespace {

// One row of the table. The host text is passed as is, so it may hold blanks, control bytes or an
// embedded null byte, and the port includes 0 among its tested values.
struct AddressCase {
  std::string host;
  std::uint16_t port;
  const char* expected_error;  // nullptr: accepted
};

// The case's name in test lists: its host and port, with blanks and bytes outside printable ASCII
// shown by their hex value in angle brackets, so that a list line says which address it tried.
void PrintTo(const AddressCase& c, std::ostream* os) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char ch : c.host) {
    // Only bytes from 0x21 to 0x7E print as themselves. A blank (0x20), control bytes, DEL and
    // every byte from 0x80 up take the hex form. For example, a tab (0x09) prints as <09>.
    if (ch > ' ' && ch < 0x7f) *os << static_cast<char>(ch);
    else *os << '<' << kHex[ch >> 4] << kHex[ch & 0xF] << '>';
  }
  *os << ':' << c.port;
}

// Short aliases for the two error texts the library exports. They keep table rows on one line and
// compare against the same constants the checker returns.
const char* const kForm = kUseLocalIpv4Text;
const char* const kPrivate = kOnlyPrivatePrinterText;

class PrinterAddressRule : public ::testing::TestWithParam<AddressCase> {};

TEST_P(PrinterAddressRule, GivesTheRuleVerdict) {
  const auto& c = GetParam();
  Status s = check_printer_address(c.host, c.port);
  if (c.expected_error == nullptr) {
    EXPECT_TRUE(s.ok()) << "host '" << c.host << "' port " << c.port << ": " << s.error();
  } else {
    // ASSERT stops the test when a host that should be refused was accepted, so the error of an ok
    // status is never read on the next line.
    ASSERT_FALSE(s.ok()) << "host '" << c.host << "' port " << c.port << " was accepted";
    // Compares the text exactly, so the verdict must be the exported message and not just any
    // failure.
    EXPECT_EQ(s.error(), c.expected_error) << "host '" << c.host << "'";
  }
}

// The std::string built with an explicit length of 9 keeps the trailing null byte, which a plain
// literal would cut off. That host must still be refused for its form.
INSTANTIATE_TEST_SUITE_P(
    Table, PrinterAddressRule,
    ::testing::Values(
        // accepted: the three private ranges at their edges; the last octet is not tested
        AddressCase{"192.168.1.50", 9100, nullptr}, AddressCase{"10.0.0.0", 1, nullptr},
        AddressCase{"192.168.1.255", 65535, nullptr}, AddressCase{"172.16.0.1", 9100, nullptr},
        AddressCase{"172.31.255.254", 9100, nullptr}, AddressCase{"10.255.255.255", 9100, nullptr},
        AddressCase{"192.168.0.0", 9100, nullptr},
        // not a strict dotted quad
        AddressCase{"192.168.001.050", 9100, kForm}, AddressCase{" 192.168.1.50", 9100, kForm},
        AddressCase{"192.168.1.50 ", 9100, kForm}, AddressCase{"192.168.1.50:9100", 9100, kForm},
        AddressCase{"printer.local", 9100, kForm}, AddressCase{"fe80::1", 9100, kForm},
        AddressCase{"::ffff:192.168.1.50", 9100, kForm}, AddressCase{"192.168.1", 9100, kForm},
        AddressCase{"1.2.3.4.5", 9100, kForm}, AddressCase{"", 9100, kForm}, AddressCase{"   ", 9100, kForm},
        AddressCase{"10.0.0.1\n", 9100, kForm}, AddressCase{"\t10.0.0.1", 9100, kForm},
        AddressCase{"\xEF\xBC\x91\xEF\xBC\x90.0.0.1", 9100, kForm},  // fullwidth "10"
        AddressCase{"10.0.0.\xD9\xA1", 9100, kForm},                  // Arabic-Indic digit one
        AddressCase{"10.0.0.1\xC2\xA0", 9100, kForm},                 // no-break space
        AddressCase{"0x0a.0.0.1", 9100, kForm}, AddressCase{"010.0.0.1", 9100, kForm},
        AddressCase{"10.0.0.01", 9100, kForm}, AddressCase{"10.00.0.1", 9100, kForm},
        AddressCase{"10.0.0.1000", 9100, kForm}, AddressCase{"192.168.1.256", 9100, kForm},
        AddressCase{"10.0.0.0001", 9100, kForm}, AddressCase{"192.168.100.1000", 9100, kForm},  // 16 characters
        AddressCase{"+10.0.0.1", 9100, kForm}, AddressCase{"10.0.0.-1", 9100, kForm},
        AddressCase{"10..0.1", 9100, kForm}, AddressCase{"10.0.0.", 9100, kForm},
        AddressCase{".10.0.0.1", 9100, kForm}, AddressCase{"10.0.0.1.", 9100, kForm},
        AddressCase{"[10.0.0.1]", 9100, kForm}, AddressCase{"10.0.1", 9100, kForm},
        AddressCase{"10", 9100, kForm}, AddressCase{"167772161", 9100, kForm},
        AddressCase{std::string("10.0.0.1\0", 9), 9100, kForm},
        // the form is judged before the port
        AddressCase{"printer.local", 0, kForm},
        // well formed, but not private or port 0
        AddressCase{"8.8.8.8", 9100, kPrivate}, AddressCase{"172.15.0.1", 9100, kPrivate},
        AddressCase{"172.32.0.1", 9100, kPrivate}, AddressCase{"192.169.0.1", 9100, kPrivate},
        AddressCase{"127.0.0.1", 9100, kPrivate}, AddressCase{"0.0.0.0", 9100, kPrivate},
        AddressCase{"255.255.255.255", 9100, kPrivate}, AddressCase{"169.254.1.1", 9100, kPrivate},
        AddressCase{"11.0.0.1", 9100, kPrivate}, AddressCase{"192.167.1.1", 9100, kPrivate},
        AddressCase{"192.168.1.50", 0, kPrivate}, AddressCase{"10.0.0.1", 0, kPrivate}));

TEST(PrinterSocketAddress, CarriesTheParsedOctetsAndPort) {
  auto a = printer_socket_address("172.20.3.40", 9101);
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a->octets, (Ipv4Octets{172, 20, 3, 40}));
  EXPECT_EQ(a->port, 9101);
  EXPECT_EQ(format_ipv4(a->octets), "172.20.3.40");
  EXPECT_EQ(format_ipv4(Ipv4Octets{10, 0, 0, 0}), "10.0.0.0");
}

}  // namespace
}  // namespace zavo_crm_lib
