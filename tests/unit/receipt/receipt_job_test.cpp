// The receipt job against the fake window shell (its receipt windows run a scripted receipt page
// through the real commands) and real TCP listeners on private addresses as network printers.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/pending_receipt.hpp"
#include "app/print_job_ticket.hpp"
#include "app/printer_locks.hpp"
#include "app/receipt_output.hpp"
#include "escpos_reader.hpp"
#include "private_network.hpp"
#include "receipt_fixture.hpp"
#include "test_printer.hpp"
#include "unit/records/log_capture.hpp"
#include "unit/system_printers/fake_printer_system.hpp"

namespace zavo_crm_lib::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A small document; the scripted pages ignore it and answer with test_raster, so its content has
// no bearing on what is printed.
constexpr const char* kHtml = "<!doctype html><html><body><p>Order 12</p></body></html>";

// Adds the private-network skip and helpers for network printers, the record files and the cleanup
// check to the receipt fixture.
class ReceiptJobTest : public ReceiptTest {
 protected:
  void SetUp() override {
    // The TCP listeners need the namespace's private addresses, so every test is skipped when the
    // environment could not set them up.
    if (!PrivateNetwork::unavailable().empty()) GTEST_SKIP() << PrivateNetwork::unavailable();
  }

  // The main printer: a network printer on `host`:`port`.
  void network_printer(const std::string& host, std::uint16_t port, std::uint16_t width_mm = 80,
                       std::uint8_t copies = 1) {
    // Writes the main printer into the current settings under their lock; capturing by reference
    // is enough because configure runs the change at once.
    configure([&](Config& c) {
      c.printer_host = host;
      c.printer_port = port;
      c.printer_width_mm = width_mm;
      c.copies = copies;
    });
  }

  // Reads the saved last-printer file and the journal file from the temporary folder.
  std::string last_printer_file() { return zavo_test::read_text(state->last_printer_path()); }
  std::string journal_file() { return zavo_test::read_text(state->journal_path()); }

  // What every finished job leaves behind: no count, no key in flight, no window, an empty slot.
  void expect_released() {
    // These four checks are the job's cleanup contract. The waiting count is back to 0, no key is
    // in flight, every receipt window has been destroyed, and the pending slot is empty.
    EXPECT_EQ(state->waiting_jobs.load(), 0u);
    EXPECT_TRUE(state->in_flight_keys.lock()->empty());
    EXPECT_EQ(shell.receipt_windows(), 0u);
    EXPECT_FALSE(state->pending_receipt.lock()->has_value());
  }
};

// Builds PrintOptions with a job key; a kind left unset is treated as Receipt, which the logs show
// as kind=Receipt.
PrintOptions keyed(std::string key, bool auto_print = false, std::optional<ReceiptKind> kind = std::nullopt) {
  PrintOptions o;
  o.job_key = std::move(key);
  o.auto_print = auto_print;
  o.kind = kind;
  return o;
}

// The whole happy path. It renders in a hidden window, sends two copies to a network printer,
// logs, journals the key and saves the last printer.
TEST_F(ReceiptJobTest, PrintsOnANetworkPrinterAndRecordsTheKeyAndThePrinter) {
  TestPrinter printer(kPrinterHostA);
  network_printer(kPrinterHostA, printer.port(), 80, 2);
  // Shared so the page, which runs on its own thread with a copy of the closure, can report back
  // the width it got from receipt_data.
  auto width = std::make_shared<std::uint64_t>(0);
  shell.set_page(rendering_page(40, width));
  zavo_test::LogCapture log;

  auto result = run_job(kHtml, keyed("order-12"));

  ASSERT_TRUE(result.ok()) << result.error();
  // false means the receipt was printed; true means it was skipped because its key had already
  // been printed or was in flight.
  EXPECT_FALSE(*result);
  // An 80 mm printer asks the page for 576 dots; 58 mm gives 384.
  EXPECT_EQ(*width, 576u);
  // Each copy arrives as its own job at the listener.
  ASSERT_TRUE(printer.wait_for_jobs(2));
  auto jobs = printer.jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0], jobs[1]) << "every copy carries the same bytes";
  auto printed = read_escpos(jobs[0]);
  EXPECT_EQ(printed.error, "");
  EXPECT_EQ(printed.width, 576u);
  EXPECT_EQ(printed.height, 40u);
  // test_raster darkens rows 2 to 11 (10 rows) and columns 10 to 565 (556 dots), so 10 x 556 =
  // 5560 dark dots survive the conversion to ESC/POS.
  EXPECT_EQ(printed.dark_count(), 10u * (576 - 20));

  EXPECT_THAT(log.text(), HasSubstr("[zavo_crm_lib][info] print ok kind=Receipt mode=network copies=2 auto=false "
                                    "keyed=true"));
  EXPECT_TRUE(journal_has("order-12"));
  EXPECT_THAT(journal_file(), HasSubstr("\"order-12\":"));
  // The last printer is stored as "tcp:" followed by host and port.
  EXPECT_EQ(last_printer_file(), "tcp:" + std::string(kPrinterHostA) + ":" + std::to_string(printer.port()));
  expect_released();
  // The window was hidden, on the receipt view, and destroyed afterwards.
  auto created = shell.receipt_windows_made();
  ASSERT_EQ(created.size(), 1u);
  // The window gets the relative page path; the fake shell serves it under the local origin, which
  // the receipt command guard requires.
  EXPECT_EQ(created[0].url, "index.html?view=receipt");
  EXPECT_EQ(created[0].title, "ZAVO receipt");
  EXPECT_FALSE(created[0].visible);
  EXPECT_EQ(created[0].width, 600);
  EXPECT_EQ(created[0].height, 800);
  EXPECT_FALSE(created[0].background_throttling);
  // The receipt window gets no init script.
  EXPECT_TRUE(created[0].init_script.empty()) << "the page bridge is for the main window only";
  EXPECT_THAT(shell.calls(), ::testing::Contains("destroy " + created[0].label));
}

// The first job opens the hidden receipt host; every receipt window shares its web process, and
// the host stays for the next jobs.
TEST_F(ReceiptJobTest, TheFirstJobOpensTheReceiptHostThatEveryReceiptWindowShares) {
  // Two jobs make three windows: the host once, then one receipt window per job.
  TestPrinter printer(kPrinterHostA);
  network_printer(kPrinterHostA, printer.port());
  shell.set_page(rendering_page());

  ASSERT_TRUE(run_job(kHtml).ok());
  ASSERT_TRUE(run_job(kHtml).ok());

  auto created = shell.created();
  ASSERT_EQ(created.size(), 3u);
  const WindowSpec& host = created[0];
  EXPECT_EQ(host.label, "receipts");
  EXPECT_EQ(host.url, "index.html?view=receipt-host");
  EXPECT_FALSE(host.visible);
  EXPECT_EQ(host.width, 600);
  EXPECT_EQ(host.height, 800);
  EXPECT_FALSE(host.background_throttling);
  // The host does not keep the program running, while each receipt window does, for as long as its
  // job lasts.
  EXPECT_FALSE(host.keeps_program_running);
  EXPECT_TRUE(host.related_to.empty());
  EXPECT_TRUE(host.init_script.empty());
  ASSERT_TRUE(host.on_navigation);
  // The host's navigation handler denies a remote URL.
  EXPECT_EQ(host.on_navigation("https://crm.zavo.example/"), NavigationDecision::Deny);
  for (std::size_t i = 1; i < created.size(); ++i) {
    EXPECT_EQ(created[i].label.rfind("receipt-", 0), 0u);
    // related_to names the host, which is how each receipt window shares the host's web process.
    EXPECT_EQ(created[i].related_to, "receipts");
    EXPECT_TRUE(created[i].keeps_program_running);
  }
  EXPECT_TRUE(shell.has_window("receipts"));
  ASSERT_TRUE(printer.wait_for_jobs(2));
}

// A host is closed after its last receipt, once that receipt's window is gone; the next receipt opens
// a fresh one, and every receipt still prints.
TEST_F(ReceiptJobTest, TheHostIsClosedAfterItsShareOfReceiptsAndTheNextOpensAnother) {
  // With two receipts per host, three jobs give host, receipt, receipt, host, receipt. The first
  // host is destroyed right after the second receipt window, and the second host is still open at
  // the end.
  TestPrinter printer(kPrinterHostA);
  network_printer(kPrinterHostA, printer.port());
  shell.set_page(rendering_page());
  ReceiptJobLimits two = limits;
  two.receipts_per_host = 2;

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(run_job_with(two, kHtml).ok());

  std::vector<std::string> opened;
  for (const WindowSpec& w : shell.created()) opened.push_back(w.label == "receipts" ? "host" : "receipt");
  EXPECT_THAT(opened, ::testing::ElementsAre("host", "receipt", "receipt", "host", "receipt"));
  auto calls = shell.calls();
  // created()[2] is the first host's second and last receipt window.
  auto closed = std::find(calls.begin(), calls.end(), "destroy " + shell.created()[2].label);
  ASSERT_NE(closed, calls.end());
  ASSERT_NE(closed + 1, calls.end());
  EXPECT_EQ(*(closed + 1), "destroy receipts");  // right after the host's second receipt window
  EXPECT_TRUE(shell.has_window("receipts"));
  ASSERT_TRUE(printer.wait_for_jobs(3));
  expect_released();
}

// A 58 mm main printer makes the page render 384 dots wide, and the printer gets a raster of that
// width and the page's 30 rows.
TEST_F(ReceiptJobTest, A58MillimetrePrinterGetsA384DotRaster) {
  TestPrinter printer(kPrinterHostA);
  network_printer(kPrinterHostA, printer.port(), 58);
  auto width = std::make_shared<std::uint64_t>(0);
  shell.set_page(rendering_page(30, width));

  auto result = run_job(kHtml);

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*width, 384u);
  ASSERT_TRUE(printer.wait_for_jobs(1));
  auto printed = read_escpos(printer.jobs()[0]);
  EXPECT_EQ(printed.error, "");
  EXPECT_EQ(printed.width, 384u);
  EXPECT_EQ(printed.height, 30u);
}

// The checks before admission: each refusal ends the job at once, without a window, a count or a
// log record.
struct CheckCase {
  // One request that must be refused before admission, with the settings change and the exact
  // refusal text.
  const char* name;
  std::function<void(Config&)> settings;
  std::string html;
  PrintOptions options;
  const char* expected;
};

class ReceiptJobChecks : public ReceiptJobTest, public ::testing::WithParamInterface<CheckCase> {};

// The base settings pass every check: a private host, both auto switches on. Port 9100 has no
// listener, but a refused job never connects.
TEST_P(ReceiptJobChecks, RefusesBeforeAdmission) {
  const auto& c = GetParam();
  configure([&](Config& cfg) {
    cfg.printer_host = kPrinterHostA;
    cfg.printer_port = 9100;
    cfg.auto_print = true;
    cfg.auto_print_receipt = true;
    if (c.settings) c.settings(cfg);
  });
  shell.set_page(rendering_page());
  zavo_test::LogCapture log;

  auto result = run_job(c.html, c.options);

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), c.expected);
  EXPECT_TRUE(shell.receipt_windows_made().empty());
  // No line starting with "print " is logged, so a refusal before admission writes no print
  // record.
  EXPECT_THAT(log.text(), Not(HasSubstr("print ")));
  expect_released();
}

// Clears the main network host, leaving no printer at all.
std::function<void(Config&)> no_printer = [](Config& c) { c.printer_host.clear(); };
// auto_print_receipt switches automatic receipts.
std::function<void(Config&)> receipts_off = [](Config& c) { c.auto_print_receipt = false; };
// auto_print is the switch the kitchen case uses for automatic kitchen tickets.
std::function<void(Config&)> kitchen_off = [](Config& c) { c.auto_print = false; };

// HTML over 2,500,000 bytes, or made only of ASCII or Unicode blanks (ideographic space, no-break
// space, line separator), is refused. An auto request fails on its switch before its missing key
// is looked at. Keys must be non-empty, at most 120 bytes, without a blank or a slash.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ReceiptJobChecks,
    ::testing::Values(
        CheckCase{"OneByteOverTheLimit", nullptr, std::string(2'500'001, 'a'), {}, "Invalid receipt"},
        CheckCase{"OnlyBlanksAndLineBreaks", nullptr, " \n\t\r\n  ", {}, "Invalid receipt"},
        CheckCase{"OnlyUnicodeBlanks", nullptr, "\u3000\u00a0\u2028", {}, "Invalid receipt"},
        CheckCase{"AutoReceiptWithItsSwitchOff", receipts_off, kHtml, keyed("k1", true),
                  "Auto-print is off on this device"},
        CheckCase{"AutoWithoutKindFollowsTheReceiptSwitch", receipts_off, kHtml, keyed("k1", true),
                  "Auto-print is off on this device"},
        CheckCase{"AutoKitchenWithItsSwitchOff", kitchen_off, kHtml, keyed("k1", true, ReceiptKind::Kitchen),
                  "Auto-print is off on this device"},
        CheckCase{"TheSwitchIsTestedBeforeTheKey", receipts_off, kHtml, PrintOptions{std::nullopt, std::nullopt, true, {}},
                  "Auto-print is off on this device"},
        CheckCase{"NoPrinter", no_printer, kHtml, {}, "Choose a printer in the app settings first"},
        CheckCase{"AutoWithoutKey", nullptr, kHtml, PrintOptions{std::nullopt, std::nullopt, true, {}},
                  "Invalid print job"},
        CheckCase{"EmptyKey", nullptr, kHtml, keyed(""), "Invalid print job"},
        CheckCase{"KeyOf121Bytes", nullptr, kHtml, keyed(std::string(121, 'k')), "Invalid print job"},
        CheckCase{"KeyWithABlank", nullptr, kHtml, keyed("order 12"), "Invalid print job"},
        CheckCase{"KeyWithASlash", nullptr, kHtml, keyed("order/12"), "Invalid print job"}),
    [](const auto& info) { return std::string(info.param.name); });

// The limits themselves pass: HTML padded with spaces to exactly 2,500,000 bytes and a key of 120
// bytes, which is then journalled.
TEST_F(ReceiptJobTest, AnHtmlOfExactlyTheLimitAndAKeyOf120BytesAreAccepted) {
  TestPrinter printer(kPrinterHostA);
  network_printer(kPrinterHostA, printer.port());
  shell.set_page(rendering_page());
  std::string html = kHtml;
  html.resize(2'500'000, ' ');

  auto result = run_job(html, keyed(std::string(120, 'k')));

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(journal_has(std::string(120, 'k')));
}

// A poisoned journal lock met during the checks ends the job with "Printer busy".
TEST_F(ReceiptJobTest, PoisonedLocksDuringTheChecksAnswerPrinterBusy) {
  network_printer(kPrinterHostA, 9100);
  state->print_journal.poison();
  auto journal = run_job(kHtml, keyed("k1"));
  ASSERT_FALSE(journal.ok());
  EXPECT_EQ(journal.error(), "Printer busy");

}

// A poisoned in-flight set ends the job with "Printer busy", and the waiting count is 0
// afterwards.
TEST_F(ReceiptJobTest, PoisonedInFlightSetAnswersPrinterBusy) {
  network_printer(kPrinterHostA, 9100);
  state->in_flight_keys.poison();
  auto result = run_job(kHtml, keyed("k1"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Printer busy");
  EXPECT_EQ(state->waiting_jobs.load(), 0u);
}

// Poisoned settings end the job with "Settings unavailable"; no printer is set, so this text comes
// before any printer check.
TEST_F(ReceiptJobTest, PoisonedSettingsAnswerSettingsUnavailable) {
  state->current_config.poison();
  auto result = run_job(kHtml);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Settings unavailable");
}

// A key already in the journal returns true without a window, a log record or a second printer
// job; the one window counted is from the first run.
TEST_F(ReceiptJobTest, AKeyInTheJournalIsSkippedWithoutAWindowOrALogRecord) {
  TestPrinter printer(kPrinterHostA);
  network_printer(kPrinterHostA, printer.port());
  shell.set_page(rendering_page());
  ASSERT_TRUE(run_job(kHtml, keyed("order-7")).ok());
  ASSERT_TRUE(printer.wait_for_jobs(1));
  zavo_test::LogCapture log;

  auto again = run_job(kHtml, keyed("order-7"));

  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(*again);
  EXPECT_EQ(shell.receipt_windows_made().size(), 1u);
  EXPECT_THAT(log.text(), Not(HasSubstr("print ")));
  EXPECT_EQ(printer.jobs().size(), 1u);
  expect_released();
}

// While the first job's page is held at the gate, its key is in flight and counted; a second
// request with that key returns true at once and adds nothing to the count.
TEST_F(ReceiptJobTest, ASecondRequestWhileTheKeyIsInFlightIsSkippedAtOnce) {
  TestPrinter printer(kPrinterHostA);
  network_printer(kPrinterHostA, printer.port());
  // The first job's page waits until the test lets it answer.
  std::promise<void> go;
  auto gate = go.get_future().share();
  auto render = rendering_page();
  std::promise<void> opened;
  shell.set_page([&, gate, render](const std::string& label) {
    opened.set_value();
    // A bounded wait, so a failing test ends instead of hanging its page thread.
    gate.wait_for(std::chrono::seconds(20));
    render(label);
  });
  auto first = start_job(kHtml, keyed("order-9"));
  ASSERT_EQ(opened.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(in_flight("order-9"));
  EXPECT_EQ(state->waiting_jobs.load(), 1u);

  auto second = run_job(kHtml, keyed("order-9"));

  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(*second);
  EXPECT_EQ(state->waiting_jobs.load(), 1u) << "a skipped request takes no count";
  go.set_value();
  // Opening the gate lets the first job render and print normally; it returns false, printed.
  auto done = first.get();
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_FALSE(*done);
  EXPECT_EQ(shell.receipt_windows_made().size(), 1u);
  expect_released();
}

// A request that read the journal just before another job with its key recorded it, and reaches the
// set of keys in flight just after that job left it, must not print the order again.
TEST_F(ReceiptJobTest, ARequestPausedBetweenItsChecksIsSkippedWhenItsKeyPrintedMeanwhile) {
  // The late request stops between its journal check and its in-flight claim. Meanwhile another
  // job with the same key prints, journals and leaves flight, so on resuming the late request must
  // look at the journal again and skip.
  TestPrinter printer(kPrinterHostA);
  network_printer(kPrinterHostA, printer.port());
  shell.set_page(rendering_page());
  PausePoint pause(runtime.executor());
  auto late = start_job(kHtml, keyed("order-30"), pause.between_checks());
  ASSERT_TRUE(pause.wait_reached());

  auto first = run_job(kHtml, keyed("order-30"));
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_FALSE(*first);
  ASSERT_TRUE(journal_has("order-30"));
  EXPECT_FALSE(in_flight("order-30"));
  zavo_test::LogCapture log;
  pause.resume();

  auto second = late.get();
  ASSERT_TRUE(second.ok()) << second.error();
  // Returning false here would mean the order printed a second time.
  EXPECT_TRUE(*second) << "printed twice";
  EXPECT_EQ(shell.receipt_windows_made().size(), 1u);
  EXPECT_THAT(log.text(), Not(HasSubstr("print ")));
  ASSERT_TRUE(printer.wait_for_jobs(1));
  EXPECT_EQ(printer.jobs().size(), 1u);
  expect_released();
}

// The same meeting when the first job printed but could not save the journal: its key is kept in
// memory, so the late request is still skipped.
TEST_F(ReceiptJobTest, ARequestPausedBetweenItsChecksIsSkippedAfterAPrintWhoseJournalWasNotSaved) {
  // The first job prints but cannot save the journal, so it fails; its key is still kept in
  // memory, and the late request, resumed after that, is skipped.
  TestPrinter printer(kPrinterHostA);
  network_printer(kPrinterHostA, printer.port());
  shell.set_page(rendering_page());
  zavo_test::write_text(dir / "plain-file", "x");
  // A path under a plain file cannot be created, so the journal save fails.
  state->print_journal.lock()->path = dir / "plain-file" / "print-journal.json";
  PausePoint pause(runtime.executor());
  auto late = start_job(kHtml, keyed("order-31"), pause.between_checks());
  ASSERT_TRUE(pause.wait_reached());

  auto first = run_job(kHtml, keyed("order-31"));
  ASSERT_FALSE(first.ok());
  pause.resume();

  auto second = late.get();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(*second) << "printed twice";
  EXPECT_EQ(shell.receipt_windows_made().size(), 1u);
  expect_released();
}

// A late request whose second look at the journal finds the lock poisoned answers "Printer busy" and
// takes its own key out of flight again.
TEST_F(ReceiptJobTest, APoisonedJournalAtTheSecondLookAnswersPrinterBusy) {
  // The reply limit is made short so that, with no page set, the test could only wait 200 ms if
  // the job got as far as a window.
  network_printer(kPrinterHostA, 9100);
  limits.reply = std::chrono::milliseconds(200);
  PausePoint pause(runtime.executor());
  auto late = start_job(kHtml, keyed("order-32"), pause.between_checks());
  ASSERT_TRUE(pause.wait_reached());
  // Poisoned while the job is stopped, so the lock fails only on the second look.
  state->print_journal.poison();
  pause.resume();

  auto result = late.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Printer busy");
  // No window, and expect_released shows the job took its own key out of flight again.
  EXPECT_TRUE(shell.receipt_windows_made().empty());
  expect_released();
}

// A job takes only its own entry out of flight: when the key it claimed is held by another job by
// the time it ends, that job's entry stays.
TEST_F(ReceiptTest, AJobTakesOnlyItsOwnKeyOutOfFlight) {
  // Two tickets for one key: the first claim is released and the key claimed again, and the count
  // is set to 2 for the two tickets.
  auto first = claim_in_flight(*state, "order-33");
  ASSERT_TRUE(first.ok() && first->has_value());
  auto taken = claim_in_flight(*state, "order-33");
  ASSERT_TRUE(taken.ok());
  // A second claim of a key already in flight succeeds but yields no token.
  EXPECT_FALSE(taken->has_value()) << "a key in flight is not claimed twice";
  ASSERT_TRUE(release_in_flight(*state, **first));
  auto second = claim_in_flight(*state, "order-33");
  ASSERT_TRUE(second.ok() && second->has_value());
  state->waiting_jobs = 2;

  // Releasing the first ticket lowers the count but leaves the key, because the entry now belongs
  // to the second claim; the token, not the key text, decides what is removed.
  PrintJobTicket(*state, **first).release();

  EXPECT_TRUE(in_flight("order-33")) << "the other job's key was removed";
  EXPECT_EQ(state->waiting_jobs.load(), 1u);
  PrintJobTicket(*state, **second).release();
  EXPECT_FALSE(in_flight("order-33"));
  EXPECT_EQ(state->waiting_jobs.load(), 0u);
}

// Twelve jobs are the most that may wait: the thirteenth is refused, leaves the count at 12,
// claims no key, opens no window and logs nothing.
TEST_F(ReceiptJobTest, TheThirteenthWaitingJobIsRefusedAndLeavesNoTrace) {
  network_printer(kPrinterHostA, 9100);
  state->waiting_jobs = 12;
  zavo_test::LogCapture log;

  auto result = run_job(kHtml, keyed("order-13"));

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Too many receipts are waiting. Check the printer");
  EXPECT_EQ(state->waiting_jobs.load(), 12u);
  EXPECT_FALSE(in_flight("order-13"));
  EXPECT_TRUE(shell.receipt_windows_made().empty());
  EXPECT_THAT(log.text(), Not(HasSubstr("print ")));
  // Put back to 0 so the fixture is not left with jobs that do not exist.
  state->waiting_jobs = 0;
}

// With 11 waiting, one more is admitted, and its ticket brings the count back to 11 when it ends.
TEST_F(ReceiptJobTest, TheTwelfthJobIsStillAdmitted) {
  TestPrinter printer(kPrinterHostA);
  network_printer(kPrinterHostA, printer.port());
  shell.set_page(rendering_page());
  state->waiting_jobs = 11;

  auto result = run_job(kHtml, keyed("order-12"));

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(state->waiting_jobs.load(), 11u);
  state->waiting_jobs = 0;
}

// The page's error text becomes the job's error and is logged as a warning with the job's kind.
// Nothing is journalled and no last printer is saved, so the same key prints on the retry.
TEST_F(ReceiptJobTest, TheViewsErrorFailsTheJobAndTheKeyCanPrintLater) {
  TestPrinter printer(kPrinterHostA);
  network_printer(kPrinterHostA, printer.port());
  shell.set_page(failing_page("Error: Receipt is too long"));
  zavo_test::LogCapture log;

  auto failed = run_job(kHtml, keyed("order-5", false, ReceiptKind::Kitchen));

  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Error: Receipt is too long");
  EXPECT_THAT(log.text(), HasSubstr("[zavo_crm_lib][warning] print failed kind=Kitchen mode=network copies=1 "
                                    "auto=false keyed=true: Error: Receipt is too long"));
  EXPECT_FALSE(journal_has("order-5"));
  EXPECT_FALSE(std::filesystem::exists(state->last_printer_path()));
  expect_released();

  shell.set_page(rendering_page());
  auto retried = run_job(kHtml, keyed("order-5"));
  ASSERT_TRUE(retried.ok()) << retried.error();
  EXPECT_FALSE(*retried);
  EXPECT_TRUE(printer.wait_for_jobs(1));
}

// A page that never answers ends the job after the reply limit with the timed-out text. The next
// job's window label counts up from the previous one: substr(8) cuts "receipt-", for example
// receipt-7 then receipt-8.
TEST_F(ReceiptJobTest, ASilentViewTimesOutAndTheNextJobRendersInANewWindow) {
  TestPrinter printer(kPrinterHostA);
  network_printer(kPrinterHostA, printer.port());
  shell.set_page([](const std::string&) {});
  limits.reply = std::chrono::milliseconds(200);

  auto silent = run_job(kHtml, keyed("order-1"));

  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(silent.error(), "Receipt timed out. Check the printer before retrying");
  expect_released();

  shell.set_page(rendering_page());
  limits.reply = std::chrono::seconds(20);
  ASSERT_TRUE(run_job(kHtml, keyed("order-1")).ok());
  auto created = shell.receipt_windows_made();
  ASSERT_EQ(created.size(), 2u);
  const auto first = std::stoull(created[0].label.substr(8));
  EXPECT_EQ(created[0].label, "receipt-" + std::to_string(first));
  EXPECT_EQ(created[1].label, "receipt-" + std::to_string(first + 1));
}

// A failed rendering may leave the web process that the host and the receipt windows share busy
// with it: the host's process is ended and the host dropped, and the next job opens a new one.
TEST_F(ReceiptJobTest, ATimedOutJobEndsTheHostsProcessAndTheNextJobOpensANewHost) {
  // After a timed-out job the host's web process is ended and the host destroyed; the next job
  // opens a fresh host, so the order is host, receipt, host, receipt.
  TestPrinter printer(kPrinterHostA);
  network_printer(kPrinterHostA, printer.port());
  shell.set_page([](const std::string&) {});
  limits.reply = std::chrono::milliseconds(200);

  ASSERT_FALSE(run_job(kHtml).ok());
  EXPECT_FALSE(shell.has_window("receipts"));
  auto calls = shell.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "end_web_process receipts"), calls.end());

  shell.set_page(rendering_page());
  ASSERT_TRUE(run_job(kHtml).ok());
  std::vector<std::string> opened;
  for (const WindowSpec& w : shell.created()) opened.push_back(w.label == "receipts" ? "host" : "receipt");
  EXPECT_THAT(opened, ::testing::ElementsAre("host", "receipt", "host", "receipt"));
  EXPECT_TRUE(shell.has_window("receipts"));
}

// The web process of a receipt window ends while its job waits: the job fails at once, not after its
// time limit, and the next job prints.
TEST_F(ReceiptJobTest, AReceiptWindowWhoseProcessEndsFailsItsJobAtOnce) {
  // The page ends its own window's web process. The one-hour limit shows the job fails at once
  // with "Receipt was cancelled" instead of waiting out the limit.
  TestPrinter printer(kPrinterHostA);
  network_printer(kPrinterHostA, printer.port());
  shell.set_page([this](const std::string& label) { (void)shell.end_web_process(label); });
  limits.reply = std::chrono::hours(1);

  auto ended = run_job(kHtml, keyed("order-1"));

  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error(), "Receipt was cancelled");
  expect_released();
  EXPECT_FALSE(state->pending_receipt.lock()->has_value());
  shell.set_page(rendering_page());
  EXPECT_TRUE(run_job(kHtml, keyed("order-1")).ok());
}

// A host whose web process ends (a crash, the memory killer) is dropped at once.
TEST_F(ReceiptJobTest, AHostWhoseProcessEndsIsDroppedAtOnce) {
  // Ending the host's web process removes the host window straight away, without waiting for a
  // job; the next job opens a new one.
  TestPrinter printer(kPrinterHostA);
  network_printer(kPrinterHostA, printer.port());
  shell.set_page(rendering_page());
  ASSERT_TRUE(run_job(kHtml).ok());
  ASSERT_TRUE(shell.has_window("receipts"));

  ASSERT_TRUE(shell.end_web_process("receipts").ok());

  EXPECT_FALSE(shell.has_window("receipts"));
  ASSERT_TRUE(run_job(kHtml).ok());
  EXPECT_TRUE(shell.has_window("receipts"));
}

// A window build that throws fails its job like one that returns an error: logged, the slot empty,
// the ticket given back.
TEST_F(ReceiptJobTest, AThrowingWindowBuildFailsTheJobAndLeavesNoPendingReceipt) {
  // Only builds of "receipt-" windows throw, so the host is still made; the exception's text
  // becomes the job's error and is logged, and the pending slot is emptied.
  network_printer(kPrinterHostA, 9100);
  shell.throw_on_receipt_window("no more windows");
  zavo_test::LogCapture log;

  auto result = run_job(kHtml, keyed("order-1"));

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "no more windows");
  EXPECT_THAT(log.text(), HasSubstr("print failed kind=Receipt mode=network copies=1 auto=false keyed=true: "
                                    "no more windows"));
  EXPECT_FALSE(state->pending_receipt.lock()->has_value());
  expect_released();
}

// Emptying the slot drops the reply sender unused, which the waiting job sees as a cancel.
TEST_F(ReceiptJobTest, AReceiptDroppedUnansweredIsCancelled) {
  network_printer(kPrinterHostA, 9100);
  // The pending receipt disappears with its unused reply, as when its slot is emptied.
  shell.set_page([this](const std::string&) { state->pending_receipt.lock()->reset(); });

  auto result = run_job(kHtml);

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Receipt was cancelled");
  expect_released();
}

// Every window build fails here, the host's first: the failure is logged as a host that was not
// opened, then the job fails with the shell's text.
TEST_F(ReceiptJobTest, AWindowThatCannotBeBuiltFailsWithTheShellsText) {
  network_printer(kPrinterHostA, 9100);
  shell.fail("create", "the web view could not be made");
  zavo_test::LogCapture log;

  auto result = run_job(kHtml, keyed("order-1"));

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "the web view could not be made");
  EXPECT_THAT(log.text(), HasSubstr("receipt host not opened: the web view could not be made"));
  EXPECT_THAT(log.text(), HasSubstr("print failed kind=Receipt mode=network copies=1 auto=false keyed=true: "
                                    "the web view could not be made"));
  expect_released();
}

// A poisoned slot answers "Printer busy" before any window is made, and the waiting count is 0
// afterwards.
TEST_F(ReceiptJobTest, APoisonedSlotAnswersPrinterBusyWithoutAWindow) {
  network_printer(kPrinterHostA, 9100);
  state->pending_receipt.poison();

  auto result = run_job(kHtml);

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Printer busy");
  EXPECT_TRUE(shell.receipt_windows_made().empty());
  EXPECT_EQ(state->waiting_jobs.load(), 0u);
}

// The printer-lock map is used only after rendering, so one window has already been made before
// "Printer busy".
TEST_F(ReceiptJobTest, APoisonedMapOfPrinterLocksAnswersPrinterBusyAfterRendering) {
  network_printer(kPrinterHostA, 9100);
  shell.set_page(rendering_page());
  state->printer_locks.poison();

  auto result = run_job(kHtml);

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Printer busy");
  EXPECT_EQ(shell.receipt_windows_made().size(), 1u);
  expect_released();
}

// Holding the queue lock makes the job time out after 100 ms before any window opens, so rendering
// waits for the queue; the log shows keyed=false because no key was given.
TEST_F(ReceiptJobTest, TheQueueLockTimesOutWithoutOpeningAWindow) {
  network_printer(kPrinterHostA, 9100);
  auto held = state->print_queue.try_lock();
  ASSERT_TRUE(held);
  limits.print_queue = std::chrono::milliseconds(100);
  zavo_test::LogCapture log;

  auto result = run_job(kHtml);

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Printer queue timed out");
  EXPECT_TRUE(shell.receipt_windows_made().empty());
  EXPECT_THAT(log.text(), HasSubstr("print failed kind=Receipt mode=network copies=1 auto=false keyed=false: "
                                    "Printer queue timed out"));
  EXPECT_EQ(state->waiting_jobs.load(), 0u);
}

// Takes the same per-printer lock the job will ask for, through the same lookups. The job renders,
// then times out waiting for the printer with the queue's text, and nothing is journalled.
TEST_F(ReceiptJobTest, TheBusyPrinterLockTimesOutAfterRendering) {
  TestPrinter printer(kPrinterHostA);
  network_printer(kPrinterHostA, printer.port());
  shell.set_page(rendering_page());
  auto target = printer_target(*state->current_config.lock(), ReceiptKind::Receipt);
  auto lock = printer_lock(*state, *target);
  ASSERT_TRUE(lock.ok());
  auto held = (*lock)->try_lock();
  ASSERT_TRUE(held);
  limits.printer = std::chrono::milliseconds(100);

  auto result = run_job(kHtml, keyed("order-3"));

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Printer queue timed out");
  EXPECT_EQ(shell.receipt_windows_made().size(), 1u);
  EXPECT_FALSE(journal_has("order-3"));
  expect_released();
}

// Four jobs start together; each page records how many receipt windows are open when it runs. A
// maximum of 1 shows rendering never overlaps.
TEST_F(ReceiptJobTest, RenderingIsOneJobAtATime) {
  TestPrinter printer(kPrinterHostA);
  network_printer(kPrinterHostA, printer.port());
  auto render = rendering_page();
  std::atomic<int> most_windows{0};
  shell.set_page([&, render](const std::string& label) {
    int open = static_cast<int>(shell.receipt_windows());
    int seen = most_windows.load();
    // Keeps the running maximum: a failed compare_exchange_weak reloads `seen`, and the loop stops
    // once this value is stored or a larger one is already there.
    while (open > seen && !most_windows.compare_exchange_weak(seen, open)) {
    }
    render(label);
  });

  std::vector<std::future<Result<bool>>> jobs;
  for (int i = 0; i < 4; ++i) jobs.push_back(start_job(kHtml, keyed("order-" + std::to_string(i))));
  for (auto& j : jobs) {
    auto r = j.get();
    EXPECT_TRUE(r.ok()) << r.error();
  }

  EXPECT_EQ(most_windows.load(), 1);
  EXPECT_EQ(shell.receipt_windows_made().size(), 4u);
  EXPECT_TRUE(printer.wait_for_jobs(4));
  expect_released();
}

// The job copies the settings when it is admitted. Moving the printer while the job waits for the
// queue must not change where it prints.
TEST_F(ReceiptJobTest, AJobKeepsThePrinterOfItsStartWhileItWaitsForTheQueue) {
  TestPrinter old_printer(kPrinterHostA);
  TestPrinter new_printer(kPrinterHostB);
  network_printer(kPrinterHostA, old_printer.port());
  shell.set_page(rendering_page());
  auto held = state->print_queue.try_lock();
  ASSERT_TRUE(held);

  auto job = start_job(kHtml);
  // Admitted means counted: the job has its settings copy and waits for the queue.
  for (int i = 0; i < 2000 && state->waiting_jobs.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Up to 2000 polls of 5 ms; a count of 1 means the job has been admitted and holds its copy of
  // the settings.
  ASSERT_EQ(state->waiting_jobs.load(), 1u);
  network_printer(kPrinterHostB, new_printer.port());
  held.reset();

  auto result = job.get();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(old_printer.wait_for_jobs(1));
  EXPECT_TRUE(new_printer.jobs().empty());
}

// The listener accepts one connection, so the second of three copies fails with the system's text
// ending in "(os error N)". The first copy arrived whole, and nothing is journalled or saved as
// the last printer.
TEST_F(ReceiptJobTest, ACopyFailingHalfWayStopsTheRestAndJournalsNothing) {
  TestPrinter printer(kPrinterHostA, /*accept_limit=*/1);
  network_printer(kPrinterHostA, printer.port(), 80, 3);
  shell.set_page(rendering_page());

  auto result = run_job(kHtml, keyed("order-4"));

  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), ::testing::MatchesRegex(".* \\(os error [0-9]+\\)"));
  ASSERT_TRUE(printer.wait_for_jobs(1));
  EXPECT_EQ(printer.jobs().size(), 1u);
  EXPECT_EQ(read_escpos(printer.jobs()[0]).error, "");
  EXPECT_FALSE(journal_has("order-4"));
  EXPECT_FALSE(std::filesystem::exists(state->last_printer_path()));
  expect_released();
}

// The address rule is applied before anything is sent.
struct AddressCase {
  // A host and port and the refusal text the address rule gives for them.
  const char* name;
  const char* host;
  std::uint16_t port;
  const char* expected;
};

class ReceiptJobAddress : public ReceiptJobTest, public ::testing::WithParamInterface<AddressCase> {};

// The rule refuses before anything is sent, and nothing is journalled.
TEST_P(ReceiptJobAddress, RefusesHostsOutsideThePrivateNetwork) {
  const auto& c = GetParam();
  network_printer(c.host, c.port);
  shell.set_page(rendering_page());

  auto result = run_job(kHtml, keyed("order-8"));

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), c.expected);
  EXPECT_FALSE(journal_has("order-8"));
  expect_released();
}

// Public and loopback addresses and port 0 are refused as not private. A host name and an octet
// with a leading zero get a different text asking for the IPv4 address.
INSTANTIATE_TEST_SUITE_P(
    Rule, ReceiptJobAddress,
    ::testing::Values(AddressCase{"Public", "8.8.8.8", 9100, "Only a private network printer is allowed"},
                      AddressCase{"Loopback", "127.0.0.1", 9100, "Only a private network printer is allowed"},
                      AddressCase{"PortZero", "10.88.0.1", 0, "Only a private network printer is allowed"},
                      AddressCase{"Name", "printer.local", 9100, "Use the printer's local IPv4 address"},
                      AddressCase{"LeadingZero", "10.088.0.1", 9100, "Use the printer's local IPv4 address"}),
    [](const auto& info) { return std::string(info.param.name); });

// The host is in the private range but on no interface, so the connect fails and the system's
// text, ending in "(os error N)", is passed on.
TEST_F(ReceiptJobTest, AnUnreachablePrinterFailsWithTheSystemsText) {
  network_printer(kUnreachableHost, 9100);
  shell.set_page(rendering_page());

  auto result = run_job(kHtml);

  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), ::testing::MatchesRegex(".* \\(os error [0-9]+\\)"));
}

// An all-white raster (every byte 255) is refused as blank before anything is sent. The answer
// leaves out the error key, and it is still accepted.
TEST_F(ReceiptJobTest, ABlankRasterIsRefusedBeforeSending) {
  TestPrinter printer(kPrinterHostA);
  network_printer(kPrinterHostA, printer.port());
  shell.set_page([this](const std::string& label) {
    Reply data = call("receipt_data", Json::object(), receipt_caller(label));
    const auto width = data.value["width"].get<std::uint64_t>();
    (void)call("finish_receipt",
               Json{{"width", width}, {"height", 5}, {"pixels", raster_json(std::vector<std::uint8_t>(width * 5, 255))}},
               receipt_caller(label));
  });

  auto result = run_job(kHtml);

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Blank receipt");
  EXPECT_TRUE(printer.jobs().empty());
}

// 7 rows claimed but only 6 rows of pixels sent: the exchange lets it through, and the job's
// raster check refuses it.
TEST_F(ReceiptJobTest, AHeightThatDoesNotMatchThePixelsFailsTheRasterCheck) {
  network_printer(kPrinterHostA, 9100);
  shell.set_page([this](const std::string& label) {
    Reply data = call("receipt_data", Json::object(), receipt_caller(label));
    const auto width = data.value["width"].get<std::uint64_t>();
    (void)call("finish_receipt", Json{{"width", width}, {"height", 7}, {"pixels", raster_json(test_raster(width, 6))}},
               receipt_caller(label));
  });

  auto result = run_job(kHtml);

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Invalid receipt dimensions");
}

// The receipt printed but the journal could not be saved: the job fails though "print ok" is
// logged. The key leaves flight but is kept in memory, so a retry in this run returns true without
// a second printer job.
TEST_F(ReceiptJobTest, AJournalThatCannotBeSavedFailsThePrintedJobButKeepsTheKeyForThisRun) {
  TestPrinter printer(kPrinterHostA);
  network_printer(kPrinterHostA, printer.port());
  shell.set_page(rendering_page());
  // The journal's folder lies under a plain file, so it cannot be made.
  zavo_test::write_text(dir / "plain-file", "x");
  state->print_journal.lock()->path = dir / "plain-file" / "print-journal.json";
  zavo_test::LogCapture log;

  auto result = run_job(kHtml, keyed("order-6"));

  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(result.error().empty());
  ASSERT_TRUE(printer.wait_for_jobs(1));
  EXPECT_THAT(log.text(), HasSubstr("print ok kind=Receipt"));
  EXPECT_FALSE(in_flight("order-6"));
  EXPECT_FALSE(std::filesystem::exists(state->last_printer_path())) << "the last printer changes only on success";
  expect_released();
  // The receipt was printed: a retry in this run is skipped rather than printed twice.
  auto retry = run_job(kHtml, keyed("order-6"));
  ASSERT_TRUE(retry.ok());
  EXPECT_TRUE(*retry);
  EXPECT_EQ(printer.jobs().size(), 1u);
}

// Poisoning the journal while rendering lets the checks pass; the print succeeds and is logged,
// and only the journal write that follows fails with "Printer busy".
TEST_F(ReceiptJobTest, APoisonedJournalAfterPrintingAnswersPrinterBusy) {
  TestPrinter printer(kPrinterHostA);
  network_printer(kPrinterHostA, printer.port());
  // The page poisons the journal while the job renders, after the checks passed.
  auto render = rendering_page();
  shell.set_page([this, render](const std::string& label) {
    state->print_journal.poison();
    render(label);
  });
  zavo_test::LogCapture log;

  auto result = run_job(kHtml, keyed("order-2"));

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Printer busy");
  EXPECT_THAT(log.text(), HasSubstr("print ok "));
  ASSERT_TRUE(printer.wait_for_jobs(1));
  expect_released();
}

// The last printer is written only when it changes: after the file is removed, a second print on
// the same printer leaves it absent, while the in-memory value still holds the key.
TEST_F(ReceiptJobTest, PrintingTwiceOnOnePrinterWritesTheLastPrinterOnce) {
  TestPrinter printer(kPrinterHostA);
  network_printer(kPrinterHostA, printer.port());
  shell.set_page(rendering_page());
  ASSERT_TRUE(run_job(kHtml).ok());
  const auto key = last_printer_file();
  std::filesystem::remove(state->last_printer_path());

  ASSERT_TRUE(run_job(kHtml).ok());

  EXPECT_FALSE(std::filesystem::exists(state->last_printer_path()));
  EXPECT_EQ(*state->last_printer.lock(), key);
}

// System printers: the job hands the raster to the system output on the blocking pool.
class ReceiptJobSystemTest : public ReceiptJobTest {
 protected:
  // The fake's installed printers and its record of spooler calls.
  zavo_test::FakePrinterSystem printers;
  void SetUp() override {
    // Runs the base SetUp so the private-network skip still applies.
    ReceiptJobTest::SetUp();
    printers.installed({"Kitchen POS-80", "Front desk"});
    // The app reaches system printers through this pointer, which TearDown clears again.
    app.services().printers = &printers;
  }
  void TearDown() override {
    app.services().printers = nullptr;
    ReceiptJobTest::TearDown();
  }
};

// Raw mode starts one RAW document per copy; the written bytes are both copies back to back, so
// the first half must decode alone as a whole receipt of 24 rows.
TEST_F(ReceiptJobSystemTest, RawModeSpoolsTheEscPosBytesOncePerCopy) {
  configure([](Config& c) {
    c.printer_name = "Front desk";
    c.printer_raw = true;
    c.copies = 2;
  });
  shell.set_page(rendering_page(24));
  zavo_test::LogCapture log;

  auto result = run_job(kHtml, keyed("order-20"));

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(printers.count("start_doc ZAVO receipt RAW"), 2u);
  const auto& bytes = printers.written;
  ASSERT_EQ(bytes.size() % 2, 0u);
  std::vector<std::uint8_t> one(bytes.begin(), bytes.begin() + bytes.size() / 2);
  auto printed = read_escpos(one);
  EXPECT_EQ(printed.error, "");
  EXPECT_EQ(printed.height, 24u);
  EXPECT_THAT(log.text(), HasSubstr("print ok kind=Receipt mode=system-raw copies=2 auto=false keyed=true"));
  EXPECT_EQ(last_printer_file(), "system:Front desk");
}

// A kitchen ticket goes to the enabled kitchen printer at its own 58 mm (384 dots), through the
// driver path that the fake records as stretches, not raw, and that printer becomes the last one.
TEST_F(ReceiptJobSystemTest, AKitchenTicketGoesToTheKitchenPrinterThroughTheDriver) {
  configure([](Config& c) {
    c.printer_name = "Front desk";
    c.kitchen.enabled = true;
    c.kitchen.printer_name = "Kitchen POS-80";
    c.kitchen.printer_width_mm = 58;
  });
  auto width = std::make_shared<std::uint64_t>(0);
  shell.set_page(rendering_page(24, width));
  zavo_test::LogCapture log;

  auto result = run_job(kHtml, keyed("order-21", false, ReceiptKind::Kitchen));

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*width, 384u);
  ASSERT_FALSE(printers.stretches.empty());
  EXPECT_EQ(printers.stretches[0].width, 384u);
  EXPECT_THAT(log.text(), HasSubstr("print ok kind=Kitchen mode=system copies=1 auto=false keyed=true"));
  EXPECT_EQ(last_printer_file(), "system:Kitchen POS-80");
}

// The fake's start_doc throws "spooler fault", and that text becomes the job's error and the log's
// failure reason; nothing is journalled.
TEST_F(ReceiptJobSystemTest, AThrowingSpoolerFailsTheJobWithItsText) {
  configure([](Config& c) {
    c.printer_name = "Front desk";
    c.printer_raw = true;
  });
  printers.failing_call = "start_doc throws";
  shell.set_page(rendering_page());
  zavo_test::LogCapture log;

  auto result = run_job(kHtml, keyed("order-23"));

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "spooler fault");
  EXPECT_THAT(log.text(), HasSubstr("print failed kind=Receipt mode=system-raw copies=1 auto=false keyed=true: "
                                    "spooler fault"));
  EXPECT_FALSE(journal_has("order-23"));
  expect_released();
}

// A system printer name that is not installed fails with "Printer is unavailable", and nothing is
// journalled.
TEST_F(ReceiptJobSystemTest, AMissingSystemPrinterFailsTheJob) {
  configure([](Config& c) { c.printer_name = "Gone"; });
  shell.set_page(rendering_page());

  auto result = run_job(kHtml, keyed("order-22"));

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Printer is unavailable");
  EXPECT_FALSE(journal_has("order-22"));
  expect_released();
}

}  // namespace
}  // namespace zavo_crm_lib::testing
