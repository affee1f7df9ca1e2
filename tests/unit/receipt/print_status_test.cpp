// The printing status for the CRM page: the role of each kind of job, the switches, the device id,
// the member order of its JSON text, and the command's guard.
#include <gtest/gtest.h>

#include "app/print_status.hpp"
#include "app/guards.hpp"
#include "receipt_fixture.hpp"

namespace zavo_crm_lib::testing {
namespace {

// One row of the table below: a change applied to a default Config, then the receipt and kitchen
// RoleStatus values and the separate_kitchen flag that print_status_of must report. RoleStatus is
// braced as ready, width in mm, copies, the same order as the JSON's receipt and kitchen members.
struct StatusCase {
  const char* name;
  std::function<void(Config&)> settings;
  RoleStatus receipt;
  RoleStatus kitchen;
  bool separate_kitchen;
};

// Has no state of its own; every case starts from a fresh default Config.
class PrintStatusRoles : public ::testing::TestWithParam<StatusCase> {};

// Each case changes only what its lambda sets, so the expected values also fix the defaults: not
// ready, 80 mm, one copy.
TEST_P(PrintStatusRoles, FollowThePrinterChoice) {
  Config config;
  GetParam().settings(config);
  // The device id has no part in the roles; only the three role fields are compared.
  auto status = print_status_of(config, "dev");
  EXPECT_EQ(status.receipt, GetParam().receipt);
  EXPECT_EQ(status.kitchen, GetParam().kitchen);
  EXPECT_EQ(status.separate_kitchen, GetParam().separate_kitchen);
}

// The last argument turns each case's name into the test's suffix, so names must stay unique and
// must be valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Printers, PrintStatusRoles,
    ::testing::Values(
        StatusCase{"NoPrinter", [](Config&) {}, {false, 80, 1}, {false, 80, 1}, false},
        StatusCase{"NetworkPrinterServesBothRoles",
                   [](Config& c) {
                     // A network host is enough to make both roles ready, and both take the main
                     // width and copies (58, 2) while the kitchen switch is off.
                     c.printer_host = "192.168.1.50";
                     c.printer_width_mm = 58;
                     c.copies = 2;
                   },
                   {true, 58, 2}, {true, 58, 2}, false},
        StatusCase{"KitchenPrinterOnItsOwn",
                   [](Config& c) {
                     c.printer_host = "192.168.1.50";
                     c.printer_width_mm = 58;
                     c.copies = 3;
                     // With the switch on and a kitchen printer named, the kitchen role takes the
                     // kitchen width and copies (80, 1), and the receipt role keeps the main ones
                     // (58, 3).
                     c.kitchen.enabled = true;
                     c.kitchen.printer_name = "Kitchen";
                     c.kitchen.printer_width_mm = 80;
                     c.kitchen.copies = 1;
                   },
                   {true, 58, 3}, {true, 80, 1}, true},
        StatusCase{"EmptyKitchenPrinterSwitchedOn",
                   [](Config& c) {
                     // The switch is on but no kitchen printer is named: the kitchen role is not
                     // ready even though the main printer is, yet separate_kitchen is still true,
                     // so the switch alone sets that flag.
                     c.printer_name = "Front";
                     c.kitchen.enabled = true;
                   },
                   {true, 80, 1}, {false, 80, 1}, true},
        StatusCase{"KitchenPrinterSetButSwitchedOff",
                   [](Config& c) {
                     // A named kitchen printer and its 4 copies count for nothing while the switch
                     // is off; no main printer is set either, so neither role is ready.
                     c.kitchen.printer_name = "Kitchen";
                     c.kitchen.copies = 4;
                   },
                   {false, 80, 1}, {false, 80, 1}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Comparing the whole dump fixes the member order and every value at once; autoPrintReceipt stays
// at its default false, and both roles are ready because a network host is set.
TEST(PrintStatusJson, HasTheSevenKeysInOrder) {
  Config config;
  config.auto_print = true;
  config.auto_print_since = 1767225600000;
  config.printer_host = "10.0.0.7";
  // The id passed to print_status_of comes back as deviceId, unchanged.
  auto text = print_status_json(print_status_of(config, "0123456789abcdef0123456789abcdef")).dump();
  EXPECT_EQ(text,
            "{\"autoPrint\":true,\"autoPrintReceipt\":false,\"autoPrintSince\":1767225600000,"
            "\"receipt\":{\"ready\":true,\"widthMm\":80,\"copies\":1},"
            "\"kitchen\":{\"ready\":true,\"widthMm\":80,\"copies\":1},"
            "\"separateKitchen\":false,\"deviceId\":\"0123456789abcdef0123456789abcdef\"}");
  // The dump must not contain the configured host anywhere.
  EXPECT_EQ(text.find("10.0.0.7"), std::string::npos) << "no addresses in the status";
}

// Uses the receipt fixture for its dispatcher, command table and device id.
class PrintStatusCommand : public ReceiptTest {};

// The command answers both a page on the CRM origin and a local settings page, with the same
// record.
TEST_F(PrintStatusCommand, AnswersTheCrmPageAndTheLocalPages) {
  configure([](Config& c) {
    c.auto_print_receipt = true;
    c.printer_name = "Front";
  });
  // One caller is the main window on a CRM path and the other is the settings window on the local
  // scheme.
  for (const Caller& caller : {Caller{"main", crm_origin() + "/orders"},
                               Caller{"settings", std::string("zavo://localhost/index.html?view=settings")}}) {
    Reply r = call("print_status", Json::object(), caller);
    ASSERT_TRUE(r.ok) << r.error_text();
    EXPECT_EQ(r.value["autoPrintReceipt"], true);
    EXPECT_EQ(r.value["receipt"]["ready"], true);
    // deviceId is the id the fixture put into the state.
    EXPECT_EQ(r.value["deviceId"], state->device_id);
    // The page receives the status with its keys in the record's order.
    EXPECT_EQ(r.ordered_text, "{\"autoPrint\":false,\"autoPrintReceipt\":true,\"autoPrintSince\":0,"
                              "\"receipt\":{\"ready\":true,\"widthMm\":80,\"copies\":1},"
                              "\"kitchen\":{\"ready\":true,\"widthMm\":80,\"copies\":1},"
                              "\"separateKitchen\":false,\"deviceId\":\"" + state->device_id + "\"}");
  }
}

// The first two calls fail the guard, one on a foreign origin and one from a window whose label is
// not main, even though it is on the CRM origin; the third caller is allowed, so only the settings
// read can fail.
TEST_F(PrintStatusCommand, RefusesOtherCallersAndPoisonedSettings) {
  EXPECT_EQ(call("print_status", Json::object(), Caller{"main", std::string("https://evil.example/")}).error_text(),
            "Forbidden");
  EXPECT_EQ(call("print_status", Json::object(), Caller{"google", crm_origin() + "/"}).error_text(),
            "Forbidden");
  // With the settings lock poisoned, an allowed caller gets "Settings unavailable" rather than
  // Forbidden.
  state->current_config.poison();
  EXPECT_EQ(call("print_status", Json::object(), Caller{"main", crm_origin() + "/"}).error_text(),
            "Settings unavailable");
}

}  // namespace
}  // namespace zavo_crm_lib::testing
