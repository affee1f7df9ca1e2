// The receipt job's world for the tests: the fake window shell whose receipt windows run a scripted
// receipt page (it calls receipt_data and finish_receipt through the real dispatcher, on a thread of
// its own, as the page in a hidden window would), a runtime, and an AppState over a temporary folder.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "app/receipt_job.hpp"
#include "records/attempts.hpp"
#include "records/print_journal.hpp"
#include "support/packed_pixels.hpp"
#include "unit/printing/run_coroutine.hpp"
#include "unit/records/test_files.hpp"
#include "unit/windows/fakes.hpp"

namespace zavo_crm_lib::testing {

inline constexpr const char* kReceiptPageUrl = "zavo://localhost/index.html?view=receipt";

// A fake shell whose receipt windows start `page` (with the window label) on a new thread.
class ReceiptShell : public FakeShell {
 public:
  using Page = std::function<void(const std::string& label)>;

  ~ReceiptShell() override { join_pages(); }

  void set_page(Page page) {
    std::lock_guard lock(page_mutex_);
    page_ = std::move(page);
  }

  // The next receipt windows' builds throw this text.
  void throw_on_receipt_window(std::string text) {
    std::lock_guard lock(page_mutex_);
    throw_text_ = std::move(text);
  }

  Status create_window(WindowSpec spec) override {
    {
      std::lock_guard lock(page_mutex_);
      if (!throw_text_.empty() && spec.label.rfind("receipt-", 0) == 0) throw std::runtime_error(throw_text_);
    }
    const std::string label = spec.label;
    const std::string url = spec.url;
    Status made = FakeShell::create_window(std::move(spec));
    if (made.ok() && label.rfind("receipt-", 0) == 0) {
      // The shell serves the relative page path under its local origin.
      add_window(label, FakeWindow{local_url(url), false});
      std::lock_guard lock(page_mutex_);
      if (page_) pages_.emplace_back(page_, label);
    }
    return made;
  }

  // Every receipt window made so far, in order (the receipt host is not one).
  std::vector<WindowSpec> receipt_windows_made() {
    std::vector<WindowSpec> made;
    for (auto& c : created())
      if (c.label.rfind("receipt-", 0) == 0) made.push_back(std::move(c));
    return made;
  }

  // The receipt windows that exist now.
  std::size_t receipt_windows() {
    std::size_t n = 0;
    for (const auto& c : created())
      if (c.label.rfind("receipt-", 0) == 0 && has_window(c.label)) ++n;
    return n;
  }

  void join_pages() {
    std::vector<std::thread> pages;
    {
      std::lock_guard lock(page_mutex_);
      pages.swap(pages_);
    }
    for (auto& t : pages) t.join();
  }

 private:
  std::mutex page_mutex_;
  Page page_;
  std::string throw_text_;
  std::vector<std::thread> pages_;
};

// A grey raster of `width` x `height` with a dark band, so it passes the blank test.
inline std::vector<std::uint8_t> test_raster(std::uint64_t width, std::uint64_t height) {
  std::vector<std::uint8_t> pixels(width * height, 255);
  for (std::uint64_t y = 2; y < std::min<std::uint64_t>(height, 12); ++y)
    for (std::uint64_t x = 10; x < width - 10; ++x) pixels[y * width + x] = 0;
  return pixels;
}

inline Json raster_json(const std::vector<std::uint8_t>& pixels) {
  Json array = Json::array();
  for (auto p : pixels) array.push_back(p);
  return array;
}

// The pixels as the receipt view sends them: packed into one text.
inline Json raster_packed(const std::vector<std::uint8_t>& pixels) { return zavo_test::packed_pixels_text(pixels); }

// A pause point for a job: the job stops there until the test resumes it, so two requests meet at an
// exact step without a race.
class PausePoint {
 public:
  explicit PausePoint(asio::any_io_executor ex) : go_(std::move(ex), 1) {}

  ReceiptJobPauses between_checks() {
    ReceiptJobPauses pauses;
    pauses.between_checks = [this]() -> asio::awaitable<void> {
      reached_.set_value();
      auto resumed = go_.async_receive(asio::use_awaitable);
      co_await std::move(resumed);
    };
    return pauses;
  }
  bool wait_reached() { return reached_.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready; }
  void resume() { (void)go_.try_send(std::error_code(), true); }

 private:
  std::promise<void> reached_;
  asio::experimental::concurrent_channel<void(std::error_code, bool)> go_;
};

class ReceiptTest : public ::testing::Test {
 protected:
  zavo_test::TempDir dir;
  ReceiptShell shell;
  Runtime runtime{3, 2};
  App app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  CommandTable table;
  // The program's limits; a test of a time-out shortens the one it needs.
  ReceiptJobLimits limits;

  ReceiptTest() {
    state->settings_path = dir / "settings.json";
    state->device_id = "0123456789abcdef0123456789abcdef";
    state->print_journal.lock()->path = state->journal_path();
    state->attempt_log.lock()->path = state->attempts_path();
    app.manage(state);
    register_receipt_commands(table);
  }

  void TearDown() override { shell.join_pages(); }

  void configure(const std::function<void(Config&)>& change) { change(*state->current_config.lock()); }

  Result<bool> run_job(std::string html, PrintOptions options = {}) {
    return run_job_with(limits, std::move(html), std::move(options));
  }
  Result<bool> run_job_with(const ReceiptJobLimits& limits, std::string html, PrintOptions options = {}) {
    return run_coroutine(runtime.executor(), print_receipt_job(app, std::move(html), std::move(options), limits));
  }
  // Starts a job without waiting for it.
  std::future<Result<bool>> start_job(std::string html, PrintOptions options = {}, ReceiptJobPauses pauses = {}) {
    auto done = std::make_shared<std::promise<Result<bool>>>();
    auto result = done->get_future();
    asio::co_spawn(
        runtime.executor(),
        [this, done, html = std::move(html), options = std::move(options),
         pauses = std::move(pauses)]() mutable -> asio::awaitable<void> {
          done->set_value(co_await print_receipt_job(app, std::move(html), std::move(options), limits,
                                                     std::move(pauses)));
        },
        asio::detached);
    return result;
  }

  // One command call through the dispatcher, as the shell makes it; waits for the reply.
  Reply call(const std::string& name, Json args, Caller caller) {
    auto reply = std::make_shared<std::promise<Reply>>();
    auto answer = reply->get_future();
    // The shell hands over the arguments as parsed from the page's text; so do the tests.
    Call c{name, *parse_json(args.dump()), std::move(caller), &app};
    if (!invoke_handler(app, table, std::move(c), [reply](Reply r) { reply->set_value(std::move(r)); }))
      return Reply::failure("Command " + name + " not found");
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return Reply::failure("no reply");
    return answer.get();
  }

  static Caller receipt_caller(const std::string& label) { return Caller{label, std::string(kReceiptPageUrl)}; }

  // The receipt page as it normally behaves: fetch the receipt, answer with a raster of its width.
  // `seen_width` receives the width that receipt_data gave.
  ReceiptShell::Page rendering_page(std::uint64_t height = 40, std::shared_ptr<std::uint64_t> seen_width = nullptr) {
    return [this, height, seen_width](const std::string& label) {
      Reply data = call("receipt_data", Json::object(), receipt_caller(label));
      if (!data.ok) return;
      const std::uint64_t width = data.value["width"].get<std::uint64_t>();
      if (seen_width) *seen_width = width;
      (void)call("finish_receipt",
                 Json{{"width", width}, {"height", height}, {"pixels", raster_packed(test_raster(width, height))},
                      {"error", nullptr}},
                 receipt_caller(label));
    };
  }
  // A page that reports a rendering error.
  ReceiptShell::Page failing_page(std::string text) {
    return [this, text](const std::string& label) {
      (void)call("receipt_data", Json::object(), receipt_caller(label));
      (void)call("finish_receipt", Json{{"width", 0}, {"height", 0}, {"pixels", Json::array()}, {"error", text}},
                 receipt_caller(label));
    };
  }

  bool journal_has(const std::string& key) { return journal_contains(*state->print_journal.lock(), key); }
  bool in_flight(const std::string& key) { return state->in_flight_keys.lock()->count(key) > 0; }
  std::vector<Attempt> attempts() { return attempts_snapshot(*state->attempt_log.lock()); }
};

}  // namespace zavo_crm_lib::testing
