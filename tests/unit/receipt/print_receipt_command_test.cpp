// The command print_receipt: its arguments, its caller guard, its reply and the attempt record of an
// automatic request; and the reader of its options.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "private_network.hpp"
#include "app/guards.hpp"
#include "receipt_fixture.hpp"
#include "test_printer.hpp"

namespace zavo_crm_lib::testing {
namespace {

constexpr const char* kHtml = "<p>Order</p>";
// The one caller the guard lets through: the main window at a path under the CRM origin. The
// refusal table varies window, origin and port against it.
const Caller kCrmPage{"main", crm_origin() + "/orders"};

class PrintReceiptCommandTest : public ReceiptTest {
 protected:
  void SetUp() override {
    // Every test here needs the private network that PrivateNetwork checks. A non-empty text says
    // why it is unavailable and becomes the skip reason.
    if (!PrivateNetwork::unavailable().empty()) GTEST_SKIP() << PrivateNetwork::unavailable();
  }
  // Goes through the command table by name, so argument parsing and the caller guard run as they
  // do in the program.
  Reply print(Json args, Caller caller = kCrmPage) { return call("print_receipt", std::move(args), std::move(caller)); }
  // The command body with the fixture's limits (the table's entry uses the program's).
  Reply call_print(Json args) {
    // Runs the command coroutine directly and blocks until it finishes. The args are dumped and
    // parsed again so the Call holds a parsed value. The fixture's limits replace the program's,
    // letting a test shorten the reply wait.
    return run_coroutine(runtime.executor(),
                         print_receipt(Call{"print_receipt", *parse_json(args.dump()), kCrmPage, &app}, limits));
  }
};

TEST_F(PrintReceiptCommandTest, RepliesSkippedFalseThenTrueForTheSameKey) {
  // TestPrinter listens on private host A at a port of its own, which the config then points to.
  TestPrinter printer(kPrinterHostA);
  configure([&](Config& c) {
    c.printer_host = kPrinterHostA;
    c.printer_port = printer.port();
  });
  // Without an answering page the job does not finish; the attempts table records that case as a
  // timeout.
  shell.set_page(rendering_page());

  Reply first = print(Json{{"html", kHtml}, {"options", {{"jobKey", "order-1"}}}});
  // The second request with the same jobKey is answered with skipped true and sends nothing, so
  // the printer receives a single job.
  Reply second = print(Json{{"html", kHtml}, {"options", {{"jobKey", "order-1"}}}});

  ASSERT_TRUE(first.ok) << first.error_text();
  EXPECT_EQ(first.value, (Json{{"skipped", false}}));
  ASSERT_TRUE(second.ok) << second.error_text();
  EXPECT_EQ(second.value, (Json{{"skipped", true}}));
  EXPECT_TRUE(printer.wait_for_jobs(1));
  EXPECT_TRUE(attempts().empty()) << "only automatic requests leave attempts";
}

// Who may print, and which argument errors come first.
struct CallCase {
  const char* name;
  Json args;
  Caller caller;
  const char* expected;
};

class PrintReceiptCalls : public PrintReceiptCommandTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(PrintReceiptCalls, AreRefusedBeforeAnyJob) {
  configure([](Config& c) {
    c.printer_host = kPrinterHostA;
    c.auto_print_receipt = true;
  });
  // Arguments are read before the guard: the last row combines a bad option with a foreign origin
  // and still gets the argument error.
  Reply r = print(GetParam().args, GetParam().caller);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error_text(), GetParam().expected);
  // Nothing reached the job: no receipt window was made, and no attempt was recorded even for
  // automatic requests with a valid key.
  EXPECT_TRUE(shell.receipt_windows_made().empty());
  EXPECT_TRUE(attempts().empty());
}

const Json kAutoArgs = Json{{"html", kHtml}, {"options", {{"jobKey", "order-2"}, {"auto", true}}}};

// Rows are named by their name field, so each refusal shows as its own test. The unknown-option
// error lists the four accepted fields in order.
INSTANTIATE_TEST_SUITE_P(
    Refusals, PrintReceiptCalls,
    ::testing::Values(
        CallCase{"CrmPageInAnotherWindow", kAutoArgs, Caller{"settings", crm_origin() + "/"},
                 "Forbidden"},
        CallCase{"OtherOriginInMain", kAutoArgs, Caller{"main", std::string("https://evil.example/")}, "Forbidden"},
        CallCase{"CrmHostOnAnotherPort", kAutoArgs, Caller{"main", crm_origin() + ":8443/"},
                 "Forbidden"},
        CallCase{"MissingHtml", Json{{"options", nullptr}}, kCrmPage, "command print_receipt missing required key html"},
        CallCase{"HtmlNotText", Json{{"html", 5}}, kCrmPage,
                 "invalid args `html` for command `print_receipt`: invalid type: integer `5`, expected a string"},
        CallCase{"UnknownOption", Json{{"html", kHtml}, {"options", {{"copies", 2}}}}, kCrmPage,
                 "invalid args `options` for command `print_receipt`: unknown field `copies`, expected one of "
                 "`kind`, `jobKey`, `auto`, `label`"},
        CallCase{"ArgumentErrorBeforeTheGuard", Json{{"html", kHtml}, {"options", {{"auto", nullptr}}}},
                 Caller{"main", std::string("https://evil.example/")},
                 "invalid args `options` for command `print_receipt`: invalid type: null, expected a boolean"}),
    [](const auto& info) { return std::string(info.param.name); });

// What an automatic request with a valid key records.
struct AttemptCase {
  const char* name;
  std::function<void(Config&)> settings;
  bool page_answers;
  AttemptReason reason;
  const char* detail;
};

class PrintReceiptAttempts : public PrintReceiptCommandTest, public ::testing::WithParamInterface<AttemptCase> {};

TEST_P(PrintReceiptAttempts, RecordTheOutcome) {
  const auto& c = GetParam();
  TestPrinter printer(kPrinterHostA);
  configure([&](Config& cfg) {
    cfg.printer_host = kPrinterHostA;
    cfg.printer_port = printer.port();
    cfg.auto_print_receipt = true;
    if (c.settings) c.settings(cfg);
  });
  if (c.page_answers) shell.set_page(rendering_page());
  else shell.set_page([](const std::string&) {});
  // A short reply limit makes the row whose page never answers fail quickly with the timeout text,
  // instead of waiting out the program's limit.
  limits.reply = std::chrono::milliseconds(200);
  auto args = Json{{"html", kHtml}, {"options", {{"jobKey", "order-31"}, {"auto", true}, {"label", "#31 / Table 4!"}}}};

  Reply r = call_print(args);

  auto recorded = attempts();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].key, "order-31");
  // Worked example of the label filter: from "#31 / Table 4!" the blanks, '/' and '!' are dropped,
  // while '#', letters and digits stay.
  EXPECT_EQ(recorded[0].label, "#31Table4");
  EXPECT_EQ(recorded[0].reason, c.reason);
  EXPECT_EQ(recorded[0].detail, c.detail);
  // Only requires that a time was set, not any particular time.
  EXPECT_GT(recorded[0].at, 0u);
  // Only a printed attempt implies a successful reply; the other rows check the record alone.
  if (c.reason == AttemptReason::Printed) { EXPECT_TRUE(r.ok); }
}

// Off and NoPrinter still record an attempt, with an empty detail. A page that never answers is
// recorded as Failed with the timeout message.
INSTANTIATE_TEST_SUITE_P(
    Reasons, PrintReceiptAttempts,
    ::testing::Values(
        AttemptCase{"Printed", nullptr, true, AttemptReason::Printed, ""},
        AttemptCase{"Off", [](Config& c) { c.auto_print_receipt = false; }, true, AttemptReason::Off, ""},
        AttemptCase{"NoPrinter", [](Config& c) { c.printer_host.clear(); }, true, AttemptReason::NoPrinter, ""},
        AttemptCase{"TimedOut", nullptr, false, AttemptReason::Failed,
                    "Receipt timed out. Check the printer before retrying"}),
    [](const auto& info) { return std::string(info.param.name); });

// Thrown or returned, the job's failure is the reply and the attempt's detail.
TEST_F(PrintReceiptCommandTest, AThrowingJobRecordsItsAttempt) {
  configure([](Config& c) {
    c.printer_host = kPrinterHostA;
    c.auto_print_receipt = true;
  });
  // Makes the shell throw when a receipt window is requested, so the job fails by exception rather
  // than by a returned error.
  shell.throw_on_receipt_window("no more windows");

  Reply r = call_print(Json{{"html", kHtml}, {"options", {{"jobKey", "order-34"}, {"auto", true}}}});

  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error_text(), "no more windows");
  auto recorded = attempts();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].reason, AttemptReason::Failed);
  EXPECT_EQ(recorded[0].detail, "no more windows");
}

TEST_F(PrintReceiptCommandTest, ASkippedAutomaticRequestRecordsSkipped) {
  TestPrinter printer(kPrinterHostA);
  configure([&](Config& c) {
    c.printer_host = kPrinterHostA;
    c.printer_port = printer.port();
    c.auto_print_receipt = true;
  });
  shell.set_page(rendering_page());
  // Options in array form: kind, jobKey and auto, in that order, with the label left out.
  auto args = Json{{"html", kHtml}, {"options", Json::array({"receipt", "order-32", true})}};

  ASSERT_TRUE(print(args).ok);
  Reply again = print(args);

  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.value, (Json{{"skipped", true}}));
  auto recorded = attempts();
  // Attempts are listed newest first: the skipped repeat, then the printed request. The missing
  // label is stored as empty text.
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].reason, AttemptReason::Skipped);
  EXPECT_EQ(recorded[1].reason, AttemptReason::Printed);
  EXPECT_EQ(recorded[0].label, "");
}

TEST_F(PrintReceiptCommandTest, RequestsWithoutAValidKeyOrNotAutomaticRecordNothing) {
  configure([](Config& c) { c.auto_print_receipt = true; });  // no printer: every request fails
  // The first two have no key or the key "bad key", which does not count as valid; the last two
  // are not automatic. All four fail, yet none leaves an attempt.
  for (const Json& options : {Json{{"auto", true}}, Json{{"auto", true}, {"jobKey", "bad key"}},
                              Json{{"jobKey", "order-33"}}, Json{{"auto", false}, {"jobKey", "order-33"}}}) {
    Reply r = print(Json{{"html", kHtml}, {"options", options}});
    EXPECT_FALSE(r.ok) << options.dump();
  }
  EXPECT_TRUE(attempts().empty());
}

// The options reader.
struct OptionsCase {
  const char* name;
  Json value;
  // Empty for cases that must fail; error is compared only then.
  std::optional<PrintOptions> expected;
  const char* error;
};

class PrintOptionsReader : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(PrintOptionsReader, ReadsStrictly) {
  auto r = print_options_from_value(GetParam().value);
  if (GetParam().expected) {
    ASSERT_TRUE(r.ok()) << r.error();
    // Compares the whole PrintOptions, so every field, absent ones included, must match.
    EXPECT_EQ(*r, *GetParam().expected);
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), GetParam().error);
  }
}

// The array form fills fields by position: kind, jobKey, auto, label. A short array leaves the
// rest absent with auto false, and five elements are too many. Null counts as absent for kind,
// jobKey and label but is an error for auto. kind accepts only the lower-case names.
INSTANTIATE_TEST_SUITE_P(
    Forms, PrintOptionsReader,
    ::testing::Values(
        OptionsCase{"Empty", Json::object(), PrintOptions{}, ""},
        OptionsCase{"All", Json{{"kind", "kitchen"}, {"jobKey", "k"}, {"auto", true}, {"label", "L"}},
                    PrintOptions{ReceiptKind::Kitchen, "k", true, "L"}, ""},
        OptionsCase{"NullsAreAbsent", Json{{"kind", nullptr}, {"jobKey", nullptr}, {"label", nullptr}}, PrintOptions{},
                    ""},
        OptionsCase{"Array", Json::array({"receipt", "k", false, "L"}), PrintOptions{ReceiptKind::Receipt, "k", false, "L"},
                    ""},
        OptionsCase{"ShortArray", Json::array({nullptr, "k"}), PrintOptions{std::nullopt, "k", false, std::nullopt}, ""},
        OptionsCase{"LongArray", Json::array({nullptr, nullptr, false, nullptr, 1}), std::nullopt,
                    "invalid length 5, expected fewer elements in array"},
        OptionsCase{"NullAuto", Json{{"auto", nullptr}}, std::nullopt, "invalid type: null, expected a boolean"},
        OptionsCase{"TextAuto", Json{{"auto", "true"}}, std::nullopt,
                    "invalid type: string \"true\", expected a boolean"},
        OptionsCase{"NumberKey", Json{{"jobKey", 12}}, std::nullopt, "invalid type: integer `12`, expected a string"},
        OptionsCase{"OtherKind", Json{{"kind", "bar"}}, std::nullopt,
                    "unknown variant `bar`, expected one of `receipt`, `kitchen`"},
        OptionsCase{"KindInOtherCase", Json{{"kind", "Kitchen"}}, std::nullopt,
                    "unknown variant `Kitchen`, expected one of `receipt`, `kitchen`"},
        OptionsCase{"Text", Json("receipt"), std::nullopt,
                    "invalid type: string \"receipt\", expected struct PrintOptions"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zavo_crm_lib::testing
