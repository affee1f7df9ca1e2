/*
 * Tests the get_printers command through PrinterCommands over a FakePrinterSystem. The reply lists
 * each printer with its default, class and last-printer flags, and its keys reach the page in
 * record order. A poisoned last-printer slot only clears lastOk, and a caller other than the
 * settings page is refused before any listing. Listing errors and exceptions become the reply's
 * error text.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/receipt_output.hpp"
#include "command_harness.hpp"
#include "fake_printer_system.hpp"

using namespace zavo_crm_lib;
using namespace zavo_test;

namespace {

class GetPrinters : public testing::Test {
 protected:
  GetPrinters() {
    // The second name differs from the first only in case, so the default and last-printer marks
    // must compare bytes exactly.
    sys_.detailed = std::vector<ListedPrinter>{{"XP-80C", "XP-80C", "USB001"},
                                               {"xp-80c", "Canon LBP2900", "USB002"},
                                               {"Microsoft Print to PDF", "Microsoft Print To PDF", "PORTPROMPT:"}};
    sys_.default_name = std::string("xp-80c");
  }
  FakePrinterSystem sys_;
};

TEST_F(GetPrinters, RepliesWithTheListAndMarksTheLastPrinter) {
  PrinterCommands commands(&sys_);
  *commands.state().last_printer.lock() = "system:XP-80C";
  Reply r = commands.call("get_printers");
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value, Json::parse(R"([
      {"name":"XP-80C","isDefault":false,"driver":"XP-80C","port":"USB001","class":"receipt","lastOk":true},
      {"name":"xp-80c","isDefault":true,"driver":"Canon LBP2900","port":"USB002","class":"receipt","lastOk":false},
      {"name":"Microsoft Print to PDF","isDefault":false,"driver":"Microsoft Print To PDF","port":"PORTPROMPT:",
       "class":"virtual","lastOk":false}])"));
  // The page receives each entry with its keys in the record's order.
  EXPECT_EQ(r.ordered_text,
            R"([{"name":"XP-80C","isDefault":false,"driver":"XP-80C","port":"USB001","class":"receipt","lastOk":true},)"
            R"({"name":"xp-80c","isDefault":true,"driver":"Canon LBP2900","port":"USB002","class":"receipt",)"
            R"("lastOk":false},{"name":"Microsoft Print to PDF","isDefault":false,"driver":"Microsoft Print To PDF",)"
            R"("port":"PORTPROMPT:","class":"virtual","lastOk":false}])");
}

TEST_F(GetPrinters, APoisonedLastPrinterOnlyClearsLastOk) {
  PrinterCommands commands(&sys_);
  *commands.state().last_printer.lock() = "system:XP-80C";
  // After poison the stored key is still there, yet every lastOk is false and the command still
  // succeeds.
  commands.state().last_printer.poison();
  Reply r = commands.call("get_printers");
  ASSERT_TRUE(r.ok) << r.error_text();
  ASSERT_EQ(r.value.size(), 3u);
  for (const auto& p : r.value) EXPECT_FALSE(p["lastOk"].get<bool>());
}

TEST_F(GetPrinters, OnlyLocalPagesMayAsk) {
  PrinterCommands commands(&sys_);
  Reply r = commands.call("get_printers", kCrmPage);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error_text(), "Forbidden");
  // No listing happened, so the caller check runs before the directory is asked.
  EXPECT_EQ(sys_.listings, 0);
}

TEST_F(GetPrinters, FailuresAreTheReply) {
  // With both lists failing, the reply carries the names-only error and not the detailed one.
  sys_.detailed = err("x");
  sys_.names = err("Host is down (0x00000502)");
  PrinterCommands commands(&sys_);
  EXPECT_EQ(commands.call("get_printers").error_text(), "Unable to list system printers: Host is down (0x00000502)");

  // With no printer system, the command answers with a fixed text instead of listing.
  PrinterCommands without_printers(nullptr);
  EXPECT_EQ(without_printers.call("get_printers").error_text(), kSystemPrintersUnavailableText);
}

// A listing that throws on the blocking pool fails the command with the exception's text.
class ThrowingDirectory : public FakePrinterSystem {
 public:
  // Throws inside the listing, which the command runs on its blocking pool.
  Result<std::vector<ListedPrinter>> list_detailed() override { throw std::runtime_error("enumeration crashed"); }
};

TEST(GetPrintersTask, AFailedBlockingTaskIsRepliedWithItsDescription) {
  ThrowingDirectory sys;
  PrinterCommands commands(&sys);
  Reply r = commands.call("get_printers");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error_text(), "enumeration crashed");
}

}  // namespace
