/*
 * Tests list_system_printers and its helpers over FakePrinterSystem's directory. The detailed list
 * is used when it can be read; otherwise a names-only list is used and a warning is logged.
 * Entries keep their order, unusable names are skipped, adjacent duplicates are dropped, and the
 * default and last printer are matched byte for byte. The tests also check the JSON form of the
 * list and the text built from a system error message and code. LogCapture sends the log to an
 * in-memory stream while it lives.
 */
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "common/logging.hpp"
#include "fake_printer_system.hpp"
#include "printing/system_printers.hpp"

using namespace zavo_crm_lib;
using zavo_test::FakePrinterSystem;

namespace {

// Captures the log records written while it lives.
class LogCapture {
 public:
  // Installs a single sink writing to out_; the destructor installs an empty sink list.
  LogCapture() { set_log_sinks({std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)}); }
  ~LogCapture() { set_log_sinks({}); }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

std::vector<std::string> names_of(const std::vector<SystemPrinter>& list) {
  std::vector<std::string> names;
  for (const auto& p : list) names.push_back(p.name);
  return names;
}

TEST(ListSystemPrinters, DetailedListKeepsOrderMarksTheDefaultAndClassifies) {
  FakePrinterSystem sys;
  sys.detailed = std::vector<ListedPrinter>{{"XP-80C", "XP-80C", "USB001"},
                                            {"Microsoft Print to PDF", "Microsoft Print To PDF", "PORTPROMPT:"},
                                            {"Canon LBP2900", "Canon LBP2900", "usb://Canon/LBP2900"}};
  sys.default_name = "Canon LBP2900";
  auto list = list_system_printers(sys.directory());
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 3u);
  // Only the third entry is marked default, because default_name names it; lastOk is false
  // everywhere since no last printer is given.
  EXPECT_EQ((*list)[0], (SystemPrinter{"XP-80C", false, "XP-80C", "USB001", PrinterClass::Receipt, false}));
  EXPECT_EQ((*list)[1].printer_class, PrinterClass::Virtual);
  EXPECT_EQ((*list)[2], (SystemPrinter{"Canon LBP2900", true, "Canon LBP2900", "usb://Canon/LBP2900",
                                       PrinterClass::Other, false}));
}

TEST(ListSystemPrinters, RefusedDetailsFallBackToNamesWithAWarning) {
  LogCapture log;
  FakePrinterSystem sys;
  sys.detailed = err("Forbidden (0x00000401)");
  // A names-only entry carries no driver or port, whatever the system put there.
  sys.names = std::vector<ListedPrinter>{{"POS-80", "ignored", "ignored"}, {"Office", std::nullopt, std::nullopt}};
  auto list = list_system_printers(sys.directory());
  ASSERT_TRUE(list.ok()) << list.error();
  // With empty driver and port, this entry's class comes out Receipt and the next one's Other.
  EXPECT_EQ((*list)[0], (SystemPrinter{"POS-80", false, "", "", PrinterClass::Receipt, false}));
  EXPECT_EQ((*list)[1], (SystemPrinter{"Office", false, "", "", PrinterClass::Other, false}));
  // The warning carries the logger name, the level and the detailed list's full error text.
  EXPECT_NE(log.text().find("[zavo_crm_lib::printing][warning] printer details unavailable, names only: "
                            "Unable to list system printers: Forbidden (0x00000401)"),
            std::string::npos)
      << log.text();
}

TEST(ListSystemPrinters, BothListsRefusedGiveTheNamesOnlyError) {
  LogCapture log;
  FakePrinterSystem sys;
  sys.detailed = err("first (0x00000001)");
  sys.names = err("Connection refused (0x0000006F)");
  auto list = list_system_printers(sys.directory());
  ASSERT_FALSE(list.ok());
  // Only the names-only error appears; the detailed one is not in the text.
  EXPECT_EQ(list.error(), "Unable to list system printers: Connection refused (0x0000006F)");
}

TEST(ListSystemPrinters, NoPrintersIsAnEmptyListWithoutAskingForTheDefault) {
  FakePrinterSystem sys;
  sys.default_name = std::string("anything");
  auto list = list_system_printers(sys.directory());
  ASSERT_TRUE(list.ok());
  EXPECT_TRUE(list->empty());
  // With an empty list, default_printer is never called.
  EXPECT_EQ(sys.default_asked, 0);

  LogCapture log;
  sys.detailed = err("refused");
  // names still holds its empty default, so the names-only fallback also yields no printers.
  auto names_only = list_system_printers(sys.directory());
  ASSERT_TRUE(names_only.ok());
  EXPECT_TRUE(names_only->empty());
  EXPECT_EQ(sys.default_asked, 0);
}

TEST(ListSystemPrinters, UnusableNamesAreSkippedAndUnreadableTextsAreEmpty) {
  FakePrinterSystem sys;
  // Names that are missing, empty, only whitespace (including U+3000) or invalid UTF-8 are
  // dropped. An invalid driver text or a missing port becomes empty. Blanks around a kept name or
  // port stay as they are.
  sys.detailed = std::vector<ListedPrinter>{{std::nullopt, "d", "p"},
                                            {"", "d", "p"},
                                            {" \u3000\t", "d", "p"},
                                            {"bad\xff", "d", "p"},
                                            {"Kept", "bad\xc3", std::nullopt},
                                            {" Blanks kept ", "d", " port "}};
  auto list = list_system_printers(sys.directory());
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(names_of(*list), (std::vector<std::string>{"Kept", " Blanks kept "}));
  EXPECT_EQ((*list)[0].driver, "");
  EXPECT_EQ((*list)[0].port, "");
  EXPECT_EQ((*list)[1].port, " port ");
}

TEST(ListSystemPrinters, OnlyAdjacentDuplicatesAreDropped) {
  FakePrinterSystem sys;
  // The first two "A" entries are adjacent and merge; the "A" after "B" stays, and "a" differs by
  // case.
  sys.installed({"A", "A", "B", "A", "a", "  ", "a"});
  auto list = list_system_printers(sys.directory());
  ASSERT_TRUE(list.ok());
  // The blank entry is not kept, so the second "a" follows the first kept one.
  EXPECT_EQ(names_of(*list), (std::vector<std::string>{"A", "B", "A", "a"}));
}

struct DefaultCase {
  std::optional<std::string> default_name;
  std::vector<bool> expected;  // for the entries "XP-80C", "xp-80c", "XP-80C " and "Термо"
};

class DefaultPrinter : public testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultPrinter, MatchesByteForByte) {
  FakePrinterSystem sys;
  sys.installed({"XP-80C", "xp-80c", "XP-80C ", "Термо"});
  sys.default_name = GetParam().default_name;
  auto list = list_system_printers(sys.directory());
  ASSERT_TRUE(list.ok());
  std::vector<bool> flags;
  for (const auto& p : *list) flags.push_back(p.is_default);
  EXPECT_EQ(flags, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DefaultPrinter, testing::Values(
    DefaultCase{std::nullopt, {false, false, false, false}},
    DefaultCase{"XP-80C", {true, false, false, false}},
    DefaultCase{"xp-80c", {false, true, false, false}},
    DefaultCase{"XP-80C ", {false, false, true, false}},
    DefaultCase{"Термо", {false, false, false, true}},
    // An invalid byte in the default becomes U+FFFD and then matches no name.
    DefaultCase{"XP-80C\xff", {false, false, false, false}},
    DefaultCase{"", {false, false, false, false}}));

TEST(LastPrinter, MarksOnlyTheExactSystemKey) {
  // Each entry sets only its name; the other fields keep their defaults.
  std::vector<SystemPrinter> list{{"XP-80C"}, {"xp-80c"}, {"XP-80C "}, {"tcp:XP-80C"}};
  struct Case {
    std::string key;
    std::vector<bool> expected;
  };
  for (const auto& c : std::vector<Case>{{"system:XP-80C", {true, false, false, false}},
                                         {"system:xp-80c", {false, true, false, false}},
                                         {"system:XP-80C ", {false, false, true, false}},
                                         {"tcp:XP-80C", {false, false, false, false}},
                                         {"XP-80C", {false, false, false, false}},
                                         {"", {false, false, false, false}}}) {
    // Each call sets last_ok on every entry and clears marks from the previous case, because the
    // same list is reused.
    mark_last_printer(list, c.key);
    std::vector<bool> flags;
    for (const auto& p : list) flags.push_back(p.last_ok);
    EXPECT_EQ(flags, c.expected) << c.key;
  }
}

TEST(SystemPrinterJson, SixKeysInOrderCompact) {
  std::vector<SystemPrinter> list{{"XP-80C", true, "XP-80C", "USB001", PrinterClass::Receipt, true},
                                  {"Термо \"58\"", false, "", "", PrinterClass::Other, false},
                                  {"PDF", false, "d", "p", PrinterClass::Virtual, false}};
  // The keys are written in a fixed order, quotes inside names are escaped and non-ASCII text is
  // kept as is.
  EXPECT_EQ(system_printers_json(list).dump(),
            R"([{"name":"XP-80C","isDefault":true,"driver":"XP-80C","port":"USB001","class":"receipt","lastOk":true},)"
            R"({"name":"Термо \"58\"","isDefault":false,"driver":"","port":"","class":"other","lastOk":false},)"
            R"({"name":"PDF","isDefault":false,"driver":"d","port":"p","class":"virtual","lastOk":false}])");
  EXPECT_EQ(system_printers_json({}).dump(), "[]");
}

TEST(SystemErrorText, MessageAndCodeOrCodeAlone) {
  // The code appears as 0x followed by eight zero-padded uppercase hex digits (5 gives
  // 0x00000005); with an empty message only the code is returned.
  EXPECT_EQ(system_error_text("Access is denied.", 5), "Access is denied. (0x00000005)");
  EXPECT_EQ(system_error_text("", 0x80070005u), "0x80070005");
  EXPECT_EQ(system_error_text("x", 0xABCDEFu), "x (0x00ABCDEF)");
}

}  // namespace
