/*
 * Tests the settings rules. validate_printer checks one printer's host, port, system name, paper
 * width and copies, and returns a Status whose error is one of four user-facing texts.
 * validate_config checks the language first, then the main printer, then the kitchen printer, and
 * stops at the first failure. printer_target picks the PrintTarget that a receipt or kitchen job
 * goes to, and PrintTarget::mode tells network, raw system and plain system printing apart.
 */
#include <gtest/gtest.h>

#include <functional>

#include "config/config_validate.hpp"
#include "config/print_target.hpp"

using namespace zavo_crm_lib;

namespace {
// Error texts shared by several cases: kIpv4 for a host that does not parse as a bare IPv4 text,
// kPrivate for an address or port that is not allowed.
const char* kIpv4 = "Use the printer's local IPv4 address";
const char* kPrivate = "Only a private network printer is allowed";

// Builds a name from characters of two UTF-8 bytes each, so 128 characters give 256 bytes; the
// cases show the limit is counted in bytes.
std::string two_byte_name(int characters) {
  std::string s;
  for (int i = 0; i < characters; ++i) s += "\xd0\x96";
  return s;
}
}  // namespace

TEST(ValidatePrinter, Rules) {
  struct Case {
    const char* name;
    std::string host;
    std::uint16_t port;
    std::string printer;
    std::uint16_t width;
    std::uint8_t copies;
    std::string error;  // empty: valid
  };
  // Order of checks, as the cases show. Width, copies and name length fail with "Invalid settings"
  // before any host check: width 76 with a public host still reports the width. An address that
  // does not parse beats the both-modes conflict. The port is checked only when a host is set.
  // Widths 58 and 80 pass while 57 and 76 fail, and copies from 1 to 3 pass while 0 and 4 fail.
  const Case cases[] = {
      {"nothing set", "", 9100, "", 80, 1, ""},
      {"network printer", "192.168.1.50", 9100, "", 58, 3, ""},
      {"system printer", "", 9100, "Receipt", 80, 2, ""},
      {"name of 256 bytes", "", 9100, two_byte_name(128), 80, 1, ""},
      {"name of 258 bytes", "", 9100, two_byte_name(129), 80, 1, "Invalid settings"},
      {"copies 0", "", 9100, "", 80, 0, "Invalid settings"},
      {"copies 4", "", 9100, "", 80, 4, "Invalid settings"},
      {"width 57", "", 9100, "", 57, 1, "Invalid settings"},
      {"bad width before bad host", "8.8.8.8", 9100, "", 76, 1, "Invalid settings"},
      {"port 0", "192.168.1.50", 0, "", 80, 1, kPrivate},
      {"leading blank not trimmed", " 192.168.1.50", 9100, "", 80, 1, kIpv4},
      {"public host", "8.8.8.8", 9100, "", 80, 1, kPrivate},
      {"host and name", "192.168.1.50", 9100, "Receipt", 80, 1, "Choose one printer mode"},
      {"bad host and name: the address text wins", "printer.local", 9100, "Receipt", 80, 1, kIpv4},
      {"port unchecked without a host", "", 0, "", 80, 1, ""},
  };
  for (const auto& c : cases) {
    Status s = validate_printer(c.host, c.port, c.printer, c.width, c.copies);
    // An ok Status maps to the empty string, so valid and refused cases compare the same way.
    EXPECT_EQ(s.ok() ? std::string() : s.error(), c.error) << c.name;
  }
}

TEST(ValidateConfig, LanguageThenMainThenKitchen) {
  struct Case {
    const char* name;
    std::function<void(Config&)> change;
    std::string error;
  };
  // The kitchen printer is checked even while it is switched off, so width 57 is refused. A bad
  // locale is reported ahead of a bad main host, and a bad main host ahead of a bad kitchen host.
  // Locale matching is exact, so "RU" fails.
  const Case cases[] = {
      {"defaults", [](Config&) {}, ""},
      {"each language", [](Config& c) { c.locale = "am"; }, ""},
      {"upper-case language", [](Config& c) { c.locale = "RU"; }, "Invalid settings"},
      {"empty language", [](Config& c) { c.locale = ""; }, "Invalid settings"},
      {"unknown language", [](Config& c) { c.locale = "de"; }, "Invalid settings"},
      {"switched-off kitchen with width 57", [](Config& c) { c.kitchen.printer_width_mm = 57; }, "Invalid settings"},
      {"main before kitchen",
       [](Config& c) {
         c.printer_host = "8.8.8.8";
         c.kitchen.printer_host = "bad";
       },
       kPrivate},
      {"kitchen host and name",
       [](Config& c) {
         c.kitchen.printer_host = "10.1.2.3";
         c.kitchen.printer_name = "K";
       },
       "Choose one printer mode"},
      {"language before printers",
       [](Config& c) {
         c.locale = "xx";
         c.printer_host = "8.8.8.8";
       },
       "Invalid settings"},
  };
  for (const auto& c : cases) {
    Config config;
    c.change(config);
    Status s = validate_config(config);
    EXPECT_EQ(s.ok() ? std::string() : s.error(), c.error) << c.name;
  }
}

TEST(PrinterTarget, ChoiceAndMode) {
  struct Case {
    const char* name;
    std::function<void(Config&)> change;
    ReceiptKind kind;
    std::optional<PrintTarget> target;
    PrintMode mode;
  };
  // network and system fill only host and port, or name and raw; the rest of each expected target
  // stays at PrintTarget's defaults.
  auto network = [](std::string host, std::uint16_t port) {
    PrintTarget t;
    t.host = std::move(host);
    t.port = port;
    return t;
  };
  auto system = [](std::string name, bool raw) {
    PrintTarget t;
    t.name = std::move(name);
    t.raw = raw;
    return t;
  };
  // The kitchen printer's own width and copies travel into its target.
  PrintTarget kitchen_target = system("Kitchen", false);
  kitchen_target.width_mm = 58;
  kitchen_target.copies = 2;
  // A host makes the mode Network even with printerRaw set, and with neither host nor name there
  // is no target. A kitchen job uses the kitchen printer only while it is enabled; otherwise it
  // uses the main printer. An enabled kitchen with nothing set gives no target, even though a main
  // name exists. Receipt jobs never use the kitchen printer. Host and port are copied without
  // validation.
  const Case cases[] = {
      {"nothing set", [](Config&) {}, ReceiptKind::Receipt, std::nullopt, PrintMode::System},
      {"nothing set, other members filled",
       [](Config& c) {
         c.printer_raw = true;
         c.copies = 3;
         c.printer_port = 1;
       },
       ReceiptKind::Receipt, std::nullopt, PrintMode::System},
      {"raw with a host is network", [](Config& c) { c.printer_host = "10.0.0.1", c.printer_raw = true; },
       ReceiptKind::Receipt, network("10.0.0.1", 9100), PrintMode::Network},
      {"raw with a name", [](Config& c) { c.printer_name = "P", c.printer_raw = true; }, ReceiptKind::Receipt,
       system("P", true), PrintMode::SystemRaw},
      {"name without raw", [](Config& c) { c.printer_name = "P"; }, ReceiptKind::Receipt, system("P", false),
       PrintMode::System},
      {"kitchen job, kitchen off: main printer",
       [](Config& c) {
         c.printer_host = "192.168.1.9";
         c.kitchen.printer_name = "Kitchen";
       },
       ReceiptKind::Kitchen, network("192.168.1.9", 9100), PrintMode::Network},
      {"kitchen job, kitchen on",
       [](Config& c) {
         c.printer_host = "192.168.1.9";
         c.kitchen.enabled = true;
         c.kitchen.printer_name = "Kitchen";
         c.kitchen.printer_width_mm = 58;
         c.kitchen.copies = 2;
       },
       ReceiptKind::Kitchen, kitchen_target, PrintMode::System},
      {"receipt job never goes to the kitchen",
       [](Config& c) {
         c.kitchen.enabled = true;
         c.kitchen.printer_name = "Kitchen";
       },
       ReceiptKind::Receipt, std::nullopt, PrintMode::System},
      {"kitchen on but not set", [](Config& c) { c.kitchen.enabled = true, c.printer_name = "Main"; },
       ReceiptKind::Kitchen, std::nullopt, PrintMode::System},
      {"values copied unchecked", [](Config& c) { c.printer_host = " 8.8.8.8", c.printer_port = 0; },
       ReceiptKind::Receipt, network(" 8.8.8.8", 0), PrintMode::Network},
  };
  for (const auto& c : cases) {
    Config config;
    c.change(config);
    auto t = printer_target(config, c.kind);
    EXPECT_EQ(t, c.target) << c.name;
    // mode() is checked only when a target exists.
    if (t) {
      EXPECT_EQ(t->mode(), c.mode) << c.name;
    }
  }
  // The text names of the three modes.
  EXPECT_EQ(print_mode_name(PrintMode::Network), "network");
  EXPECT_EQ(print_mode_name(PrintMode::SystemRaw), "system-raw");
  EXPECT_EQ(print_mode_name(PrintMode::System), "system");
}
