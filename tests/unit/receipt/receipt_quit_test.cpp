// The program's end and the receipt road: the print gate, and jobs at each step when it closes. A job
// not yet writing to its printer fails at once with the closing text (logged, and recorded as a failed
// attempt), a copy being written is finished, no copy begins after the close, and the end waits until
// every request has ended.
#include <chrono>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/guards.hpp"
#include "app/print_gate.hpp"
#include "app/printer_locks.hpp"
#include "escpos_reader.hpp"
#include "integration/network/tcp_peer.hpp"
#include "private_network.hpp"
#include "receipt_fixture.hpp"
#include "test_printer.hpp"
#include "unit/records/log_capture.hpp"

namespace zavo_crm_lib::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr const char* kHtml = "<p>Order 31</p>";
const Caller kCrmPage{"main", crm_origin() + "/orders"};

// Waits (bounded) for a future; a job that hangs fails the test instead of blocking it.
template <class T>
bool ready(std::future<T>& f, std::chrono::seconds limit = 20s) {
  return f.wait_for(limit) == std::future_status::ready;
}

// Polls `condition` with a generous limit.
template <class F>
bool eventually(F condition) {
  for (int i = 0; i < 4000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

TEST(PrintGate, ClosingEndsEveryWaitAndOnlyAPauseIsUndone) {
  asio::thread_pool pool(2);
  PrintGate gate;
  auto wait = [&] {
    auto done = std::make_shared<std::promise<void>>();
    auto f = done->get_future();
    asio::co_spawn(
        pool.get_executor(), [&gate, done]() -> asio::awaitable<void> {
          co_await gate.wait_closed();
          done->set_value();
        },
        asio::detached);
    return f;
  };

  auto before = wait();
  EXPECT_EQ(before.wait_for(50ms), std::future_status::timeout) << "an open gate holds its waits";
  gate.pause();
  EXPECT_TRUE(ready(before));
  EXPECT_TRUE(gate.closed());
  auto after = wait();
  EXPECT_TRUE(ready(after)) << "a wait on a closed gate ends at once";

  gate.resume();
  EXPECT_FALSE(gate.closed());
  gate.close();
  gate.resume();
  EXPECT_TRUE(gate.closed()) << "a close for good is not undone";
  pool.join();
}

TEST(PrintGate, DrainWaitsForEveryVisit) {
  PrintGate gate;
  EXPECT_TRUE(gate.pause_and_drain(0ms));
  auto visit = std::make_unique<PrintGate::Visit>(gate.enter());
  EXPECT_FALSE(gate.wait_until_empty(0ms));
  std::thread leaving([&] { visit.reset(); });
  EXPECT_TRUE(gate.wait_until_empty(20s));
  leaving.join();
}

class ReceiptQuitTest : public ReceiptTest {
 protected:
  void SetUp() override {
    if (!PrivateNetwork::unavailable().empty()) GTEST_SKIP() << PrivateNetwork::unavailable();
  }
  void printer_at(std::uint16_t port, std::uint8_t copies = 1) {
    configure([&](Config& c) {
      c.printer_host = kPrinterHostA;
      c.printer_port = port;
      c.copies = copies;
      c.auto_print_receipt = true;
    });
  }
  // An automatic keyed request through the command, not waited for.
  std::future<Reply> start_print(const std::string& key) {
    auto reply = std::make_shared<std::promise<Reply>>();
    auto answer = reply->get_future();
    Json args{{"html", kHtml}, {"options", {{"jobKey", key}, {"auto", true}}}};
    Call c{"print_receipt", *parse_json(args.dump()), kCrmPage, &app};
    invoke_handler(app, table, std::move(c), [reply](Reply r) { reply->set_value(std::move(r)); });
    return answer;
  }
  void expect_released() {
    EXPECT_EQ(state->waiting_jobs.load(), 0u);
    EXPECT_TRUE(state->in_flight_keys.lock()->empty());
    EXPECT_EQ(shell.receipt_windows(), 0u);
    EXPECT_FALSE(state->pending_receipt.lock()->has_value());
  }
};

// Where a job stands when the gate closes, none of them writing yet: each fails at once (the program's
// limits of 120 s and 20 s are not waited out), logs and records the failure, and gives everything back.
TEST_F(ReceiptQuitTest, JobsNotYetWritingFailAtOnceWithTheClosingText) {
  using Held = std::vector<std::shared_ptr<void>>;
  struct Case {
    const char* name;
    // Sets the step up (what it holds goes into `held`) and says when the job has reached it.
    std::function<std::function<bool()>(Held& held)> reach;
  };
  const Case cases[] = {
      {"waiting for the print queue",
       [this](Held& held) -> std::function<bool()> {
         held.push_back(std::make_shared<std::optional<AsyncLock::Guard>>(state->print_queue.try_lock()));
         return [this] { return state->waiting_jobs.load() == 1; };
       }},
      {"rendering",
       [this](Held&) -> std::function<bool()> {
         shell.set_page([](const std::string&) {});  // the page never answers
         return [this] { return shell.receipt_windows() == 1; };
       }},
      {"waiting for its printer",
       [this](Held& held) -> std::function<bool()> {
         shell.set_page(rendering_page());
         const std::size_t made = shell.receipt_windows_made().size();
         auto target = printer_target(*state->current_config.lock(), ReceiptKind::Receipt);
         auto lock = printer_lock(*state, *target);
         held.push_back(std::make_shared<std::optional<AsyncLock::Guard>>((*lock)->try_lock()));
         return [this, made] {
           return shell.receipt_windows_made().size() == made + 1 && shell.receipt_windows() == 0;
         };
       }},
  };
  TestPrinter printer(kPrinterHostA);
  printer_at(printer.port());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell.join_pages();
    shell.set_page(nullptr);
    Held held;
    auto reached = c.reach(held);
    zavo_test::LogCapture log;
    const std::string key = std::string("order-") + std::to_string(attempts().size());

    auto reply = start_print(key);
    ASSERT_TRUE(eventually(reached));
    state->print_gate.pause();
    EXPECT_TRUE(state->print_gate.wait_until_empty(20s)) << "the request did not end";
    ASSERT_TRUE(ready(reply));
    state->print_gate.resume();

    Reply r = reply.get();
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error_text(), kProgramEndingText);
    EXPECT_THAT(log.text(), HasSubstr("print failed kind=Receipt mode=network copies=1 auto=true keyed=true: "
                                      "Not printed: the app was closing"));
    auto recorded = attempts();
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded[0].key, key);
    EXPECT_EQ(recorded[0].reason, AttemptReason::Failed);
    EXPECT_EQ(recorded[0].detail, kProgramEndingText);
    EXPECT_FALSE(journal_has(key));
    held.clear();
    expect_released();
  }
  EXPECT_TRUE(printer.jobs().empty());
}

TEST_F(ReceiptQuitTest, NoJobStartsOnceClosedAndAnUpdatesPauseIsUndone) {
  TestPrinter printer(kPrinterHostA);
  printer_at(printer.port());
  shell.set_page(rendering_page());
  zavo_test::LogCapture log;
  state->print_gate.pause();

  auto refused = run_job(kHtml, PrintOptions{std::nullopt, "order-32", true, std::nullopt});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), kProgramEndingText);
  EXPECT_TRUE(shell.receipt_windows_made().empty());
  EXPECT_THAT(log.text(), ::testing::Not(HasSubstr("print failed")));
  expect_released();

  state->print_gate.resume();
  auto printed = run_job(kHtml, PrintOptions{std::nullopt, "order-32", true, std::nullopt});
  ASSERT_TRUE(printed.ok()) << printed.error();
  EXPECT_TRUE(printer.wait_for_jobs(1));
}

// A printer that holds the first copy's connection unread until the test lets it read: the gate
// closes while that copy is being written. The copy is finished and whole; a second copy does not
// begin, so a two-copy job fails (and is not journalled) while a one-copy job prints and is.
TEST_F(ReceiptQuitTest, ACopyBeingWrittenIsFinishedAndNoOtherBegins) {
  for (std::uint8_t copies : {1, 2}) {
    SCOPED_TRACE(copies);
    shell.join_pages();
    Listener listener(kPrinterHostA, 0, 2048);
    printer_at(listener.port(), copies);
    // A tall receipt: more than the sockets' buffers hold, so the copy waits for the printer.
    shell.set_page(rendering_page(2000));
    const std::string key = "order-copies-" + std::to_string(copies);
    auto reply = start_print(key);

    auto connection = listener.accept(20000);
    ASSERT_TRUE(connection);
    state->print_gate.pause();
    auto got = read_to_end(connection->get());
    EXPECT_TRUE(state->print_gate.wait_until_empty(20s));
    ASSERT_TRUE(ready(reply));
    state->print_gate.resume();
    Reply r = reply.get();

    EXPECT_TRUE(got.ended);
    EXPECT_EQ(read_escpos(got.bytes).error, "") << "the copy on paper is whole";
    // The job has ended: a copy begun after the close would have connected by now.
    EXPECT_FALSE(listener.accept(0)) << "no copy begins after the close";
    ASSERT_FALSE(attempts().empty());
    if (copies == 1) {
      ASSERT_TRUE(r.ok) << r.error_text();
      EXPECT_TRUE(journal_has(key));
      EXPECT_EQ(attempts().front().reason, AttemptReason::Printed);
    } else {
      ASSERT_FALSE(r.ok);
      EXPECT_EQ(r.error_text(), kProgramEndingText);
      EXPECT_FALSE(journal_has(key));
      EXPECT_EQ(attempts().front().reason, AttemptReason::Failed);
    }
    expect_released();
  }
}

}  // namespace
}  // namespace zavo_crm_lib::testing
