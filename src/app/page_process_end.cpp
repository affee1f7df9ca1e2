#include "app/page_process_end.hpp"

#include "app/app.hpp"
#include "app/guards.hpp"
#include "app/main_window.hpp"
#include "app/settings_window.hpp"
#include "common/logging.hpp"

namespace zavo_crm_lib {

namespace {
constexpr auto kWindow = std::chrono::minutes(1);
}  // namespace

int PageEndCount::record(Clock::time_point now) {
  ends_.push_back(now);
  while (!ends_.empty() && now - ends_.front() >= kWindow) ends_.pop_front();
  return static_cast<int>(ends_.size());
}

std::string main_page_after_end(const std::string& last_url, int ends) {
  if (ends > kGiveUpPageEndsPerMinute) return {};
  if (ends > kMostPageEndsPerMinute) return "index.html?stopped=" + std::to_string(ends);
  if (!last_url.empty() && is_crm_origin_text(last_url)) return last_url;
  return "index.html";
}

void on_main_page_ended(App& app, PageEndCount& count, const std::string& reason, PageEndCount::Clock::time_point now) {
  const int ends = count.record(now);
  auto shown = app.shell().current_url(kMainLabel);
  const std::string target = main_page_after_end(shown.ok() ? shown.value() : std::string(), ends);
  if (target.empty()) {
    logger()->error("the main window's page ended {} times within a minute ({}); it is not loaded again", ends,
                    reason);
    return;
  }
  if (ends > kMostPageEndsPerMinute)
    logger()->error("the main window's page ended {} times within a minute ({}); the connect view shows it",
                    ends, reason);
  else
    logger()->warn("the main window's page ended ({}); loading {}", reason, target);
  if (auto s = app.shell().navigate(kMainLabel, target); !s.ok())
    logger()->warn("the main window's page could not be loaded again: {}", s.error());
}

void on_settings_page_ended(App& app, PageEndCount& count, const std::string& reason,
                            PageEndCount::Clock::time_point now) {
  const int ends = count.record(now);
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
