/*
 * Runs the receipt road in a process of its own, driven by lines on standard input. A MainLoop
 * thread stands in for the shell's main thread. Each print request is either posted there and
 * dispatched through print_receipt, or, when hold_ms is above 0, spawned straight on the runtime
 * as print_receipt_job with pauses. TillShell opens only receipt windows and renders each one on a
 * two-thread pool, whose calls go back through the main loop and block on the reply. The App and
 * command table must be attached to the shell before any request arrives, because render uses
 * them.
 */
#include "bench/faults/till.hpp"

#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/app_state_load.hpp"
#include "app/dispatcher.hpp"
#include "app/guards.hpp"
#include "app/receipt_job.hpp"
#include "bench/faults/child_process.hpp"
#include "bench/faults/keyed_receipt.hpp"
#include "common/logging.hpp"
#include "support/command_runner.hpp"

namespace zavo_faults {

using namespace zavo_crm_lib;

namespace {

constexpr const char* kReceiptPage = "zavo://localhost/index.html?view=receipt";

// The main loop: commands are dispatched here, one after the other, as the shell's main thread does.
class MainLoop {
 public:
  // thread_ is declared after context_ and guard_, so both exist before run starts, and the work
  // guard keeps run from returning while no handler is queued.
  MainLoop() : thread_([this] { context_.run(); }) {}
  ~MainLoop() {
    // Dropping the guard and stopping lets run return so join can finish; handlers still queued
    // then may never run.
    guard_.reset();
    context_.stop();
    thread_.join();
  }
  template <class F>
  void post(F&& f) {
    asio::post(context_, std::forward<F>(f));
  }

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(context_);
  std::thread thread_;
};

// No windows but the receipt windows, whose page runs on a thread of its own: it fetches the
// receipt, draws the job key into the raster and answers, through the dispatcher on the main loop.
class TillShell : public zavo_test::NoWindows {
 public:
  TillShell(MainLoop& main, std::uint64_t rows) : main_(main), rows_(rows) {}
  ~TillShell() override { pages_.join(); }

  void attach(App& app, const CommandTable& table) {
    app_ = &app;
    table_ = &table;
  }

  Status create_window(WindowSpec spec) override {
    // Every label without the "receipt-" prefix is refused, so this till holds receipt windows
    // only.
    if (spec.label.rfind("receipt-", 0) != 0) return err("no windows");
    {
      std::lock_guard lock(mutex_);
      // A label already open is refused before any page starts, so one open window never gets two
      // pages.
      if (!windows_.insert(spec.label).second) return err("a window labelled `" + spec.label + "` already exists");
    }
    // Rendering runs on pages_, not on the main loop, because render blocks on replies that the
    // main loop itself produces.
    asio::post(pages_, [this, label = spec.label] { render(label); });
    return {};
  }
  bool has_window(const std::string& label) override {
    std::lock_guard lock(mutex_);
    return windows_.count(label) > 0;
  }
  Status destroy(const std::string& label) override {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
    return {};
  }

 private:
  // One command from the page, dispatched on the main loop; the page waits for the reply.
  Reply call(const std::string& name, Json args, const std::string& label) {
    auto done = std::make_shared<std::promise<Reply>>();
    auto reply = done->get_future();
    main_.post([this, done, name, args = std::move(args), label]() mutable {
      Call c{name, std::move(args), Caller{label, std::string(kReceiptPage)}, nullptr};
      // When invoke_handler returns false, no handler will answer, so the promise is set to a
      // failure here and the waiting page is released.
      if (!invoke_handler(*app_, *table_, std::move(c), [done](Reply r) { done->set_value(std::move(r)); }))
        done->set_value(Reply::failure("Command " + name + " not found"));
    });
    return reply.get();
  }

  void render(const std::string& label) {
    Reply data = call("receipt_data", Json::object(), label);
    // A failed receipt_data ends the page without calling finish_receipt.
    if (!data.ok) return;
    const std::string html = data.value["html"].get<std::string>();
    const std::uint64_t width = data.value["width"].get<std::uint64_t>();
    // The receipt HTML is "<p>KEY</p>".
    const std::string key = html.substr(3, html.size() - 7);
    Json pixels = Json::array();
    for (auto p : keyed_raster(key, width, rows_)) pixels.push_back(p);
    (void)call("finish_receipt", Json{{"width", width}, {"height", rows_}, {"pixels", std::move(pixels)}, {"error", nullptr}},
               label);
  }

  MainLoop& main_;
  std::uint64_t rows_;
  App* app_ = nullptr;
  const CommandTable* table_ = nullptr;
  std::mutex mutex_;
  std::set<std::string> windows_;
  // Two threads, so two receipts can render at once; the shell's destructor joins them.
  asio::thread_pool pages_{2};
};

// The job held a random 0 to `hold_ms` ms between its checks.
ReceiptJobPauses held_job(int hold_ms) {
  ReceiptJobPauses pauses;
  pauses.between_checks = [hold_ms]() -> asio::awaitable<void> {
    // Each thread gets its own generator, so pauses running on different threads share none.
    thread_local std::mt19937 rng(std::random_device{}());
    asio::steady_timer timer(co_await asio::this_coro::executor,
                             std::chrono::microseconds(std::uniform_int_distribution<int>(0, hold_ms * 1000)(rng)));
    auto waited = timer.async_wait(asio::use_awaitable);
    co_await std::move(waited);
  };
  return pauses;
}

void report_reply(const std::string& request, const Result<bool>& r) {
  if (!r.ok()) report_line("R " + request + " error " + r.error());
  else report_line("R " + request + (*r ? " skipped" : " printed"));
}

}  // namespace

int run_till(const std::filesystem::path& data_dir, std::uint64_t raster_rows, int hold_ms) {
  (void)init_logging(data_dir / "logs");
  // Built in the order of the program's start: state from the files, the runtime, the shell.
  std::shared_ptr<AppState> state = load_app_state(data_dir / "settings.json");
  Runtime runtime;
  MainLoop main;
  TillShell shell(main, raster_rows);
  App app(shell, runtime);
  app.manage(state);
  const CommandTable table = build_command_table();
  shell.attach(app, table);

  const Caller crm_page{"main", crm_origin() + "/orders"};
  std::string line;
  while (std::getline(std::cin, line)) {
    // "P <request> <key> <kind>"
    const auto a = line.find(' '), b = line.find(' ', a + 1), c = line.find(' ', b + 1);
    if (line.rfind("P ", 0) != 0 || b == std::string::npos || c == std::string::npos) continue;
    const std::string request = line.substr(a + 1, b - a - 1);
    const std::string key = line.substr(b + 1, c - b - 1);
    const std::string kind = line.substr(c + 1);
    Json args{{"html", "<p>" + key + "</p>"},
              {"options", {{"kind", kind}, {"jobKey", key}, {"auto", true}, {"label", "#" + request}}}};
    if (hold_ms > 0) {
      PrintOptions options;
      // Every kind other than "kitchen" becomes a customer receipt.
      options.kind = kind == "kitchen" ? ReceiptKind::Kitchen : ReceiptKind::Receipt;
      options.job_key = key;
      options.auto_print = true;
      asio::co_spawn(
          runtime.executor(),
          [&app, request, html = "<p>" + key + "</p>", options, hold_ms]() mutable -> asio::awaitable<void> {
            // Here the command and dispatcher are skipped. A true result is reported as skipped.
            auto r = co_await print_receipt_job(app, std::move(html), std::move(options), {}, held_job(hold_ms));
            report_reply(request, r);
          },
          asio::detached);
      continue;
    }
    // The usual path calls print_receipt on the main loop as the CRM page "main", and the reply's
    // "skipped" field picks the word that is reported.
    main.post([&app, &table, crm_page, request, args = std::move(args)]() mutable {
      invoke_handler(app, table, Call{"print_receipt", std::move(args), crm_page, nullptr}, [request](Reply r) {
        if (!r.ok) report_line("R " + request + " error " + r.error_text());
        else report_line("R " + request + (r.value["skipped"].get<bool>() ? " skipped" : " printed"));
      });
    });
  }
  // The input ended: the driver is done with this till.
  std::fflush(nullptr);
  // _Exit runs no destructors, so the main loop, page pool and runtime are never joined. The flush
  // before it pushes out the C streams' buffered output.
  std::_Exit(0);
}

}  // namespace zavo_faults
