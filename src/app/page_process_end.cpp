/*
 * Counts a window's page ends over a sliding minute and turns that count into the next step.
 * main_page_after_end picks the page and the delay for "main", and MainPageEnds loads that page at
 * once or schedules it through a LaterFn. The settings handler either reloads its window or closes
 * it. A generation counter shared with scheduled loads lets a newer end, or a page committed
 * meanwhile, void any load still waiting.
 */
#include "app/page_process_end.hpp"

#include <algorithm>
#include <atomic>

#include <asio/steady_timer.hpp>

#include "app/app.hpp"
#include "app/guards.hpp"
#include "app/main_window.hpp"
#include "app/settings_window.hpp"
#include "common/logging.hpp"

namespace zavo_crm_lib {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

constexpr auto kWindow = std::chrono::minutes(1);

std::string stopped_view(int ends) { return "index.html?stopped=" + std::to_string(ends); }

// A timer on the runtime's workers.
LaterFn runtime_timer(App& app) {
  // The timer is captured in its own handler, so it stays alive until the wait completes; a wait
  // that ends with an error code runs nothing.
  return [&app](milliseconds delay, std::function<void()> fn) {
    auto timer = std::make_shared<asio::steady_timer>(app.runtime().executor(), delay);
    timer->async_wait([timer, fn = std::move(fn)](const std::error_code& ec) {
      if (!ec) fn();
    });
  };
}

}  // namespace

int PageEndCount::record(Clock::time_point now) {
  ends_.push_back(now);
  while (!ends_.empty() && now - ends_.front() >= kWindow) ends_.pop_front();
  return static_cast<int>(ends_.size());
}

std::optional<PageEndCount::Clock::duration> PageEndCount::since_previous() const {
  if (ends_.size() < 2) return std::nullopt;
  return ends_.back() - ends_[ends_.size() - 2];
}

PageEndCount::Clock::duration PageEndCount::until_oldest_expires() const {
  if (ends_.empty()) return Clock::duration::zero();
  // Clamped at zero: with the oldest end at 10 s and the last at 50 s, this gives 20 s.
  return std::max(Clock::duration::zero(), ends_.front() + kWindow - ends_.back());
}

PageAfterEnd main_page_after_end(const std::string& last_url, int ends, std::optional<milliseconds> since_previous,
                                 milliseconds until_minute_passed) {
  const milliseconds pause =
      since_previous && *since_previous < kCloseEnds ? duration_cast<milliseconds>(kReloadPause) : milliseconds(0);
  // With 8 ends, the previous one 3 s ago and 40 s until the oldest expires, the stopped view
  // waits 40 s; at 7 ends it waits only the 2 s pause.
  if (ends > kGiveUpPageEndsPerMinute + 1)
    return {stopped_view(ends), std::max(pause, until_minute_passed)};
  if (ends > kMostPageEndsPerMinute) return {stopped_view(ends), pause};
  if (!last_url.empty() && is_crm_origin_text(last_url)) return {last_url, pause};
  return {"index.html", pause};
}

struct MainPageEnds::Shared {
  std::atomic<unsigned> generation{0};
};

MainPageEnds::MainPageEnds(App& app, LaterFn later)
    : app_(app), later_(later ? std::move(later) : runtime_timer(app)), shared_(std::make_shared<Shared>()) {}

void MainPageEnds::ended(const std::string& reason, PageEndCount::Clock::time_point now) {
  const int ends = count_.record(now);
  const unsigned generation = ++shared_->generation;  // a load put off for an earlier end is void now
  auto shown = app_.shell().current_url(kMainLabel);
  const std::string last = shown.ok() ? shown.value() : std::string();
  auto since = count_.since_previous();
  const PageAfterEnd next =
      main_page_after_end(last, ends, since ? std::optional(duration_cast<milliseconds>(*since)) : std::nullopt,
                          duration_cast<milliseconds>(count_.until_oldest_expires()));
  if (ends > kMostPageEndsPerMinute)
    logger()->error("the main window's page ended {} times within a minute ({}); the connect view shows it", ends,
                    reason);
  else
    logger()->warn("the main window's page ended ({}); loading {}", reason, next.page);
  if (next.delay.count() == 0) {
    if (auto s = app_.shell().navigate(kMainLabel, next.page); !s.ok())
      logger()->warn("the main window's page could not be loaded again: {}", s.error());
    return;
  }
  logger()->info("the main window's page is loaded again in {} ms", next.delay.count());
  // The handler holds its own pointer to the shared counter and the generation taken here; the
  // counter is atomic because the handler may run on another thread.
  later_(next.delay, [&app = app_, shared = shared_, generation, page = next.page] {
    // Dropped when the page ended again since, or when the window committed another page meanwhile.
    if (shared->generation != generation) return;
    if (auto s = app.shell().navigate(kMainLabel, page); !s.ok())
      logger()->warn("the main window's page could not be loaded again: {}", s.error());
  });
}

// Only the generation moves, so a pending load sees a mismatch and does nothing; the end count is
// kept.
void MainPageEnds::committed() { ++shared_->generation; }

void on_settings_page_ended(App& app, PageEndCount& count, const std::string& reason,
                            PageEndCount::Clock::time_point now) {
  const int ends = count.record(now);
  // Unlike "main", this window gets no stopped view: a fourth end within the minute closes it.
  if (ends > kMostPageEndsPerMinute) {
    logger()->error("the settings window's page ended {} times within a minute ({}); the window is closed", ends,
                    reason);
    (void)app.shell().destroy(kSettingsLabel);
    return;
  }
  logger()->warn("the settings window's page ended ({}); loading it again", reason);
  (void)app.shell().navigate(kSettingsLabel, settings_window_spec({}).url);
}

}  // namespace zavo_crm_lib
