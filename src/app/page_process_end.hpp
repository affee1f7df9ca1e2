// What a window does when the web process behind its page ends (a crash, the system's memory killer):
// "main" loads its page again, the CRM page if it was showing, else the connect view; a page that
// keeps ending is not loaded again and again: the connect view then shows why, without reaching for
// the CRM. The settings window loads its view again, and is closed when it keeps ending.
#pragma once

#include <chrono>
#include <deque>
#include <string>

namespace zavo_crm_lib {

class App;

// More ends than this within a minute count as a crash loop.
inline constexpr int kMostPageEndsPerMinute = 3;
// More ends than this within a minute, and nothing is loaded at all any more (even the connect view
// keeps ending): the window is left as it is until a minute has gone by.
inline constexpr int kGiveUpPageEndsPerMinute = 6;

// Counts a window's page ends over the last minute.
class PageEndCount {
 public:
  using Clock = std::chrono::steady_clock;
  // Records one end at `now` and answers how many ends lie within the minute up to it, this one included.
  int record(Clock::time_point now);

 private:
  std::deque<Clock::time_point> ends_;
};

// The page "main" loads after its web process ended: `last_url` is the page it showed (empty when
// unknown), `ends` the count of ends within the last minute. A CRM page comes back as it was; any
// other page gives the connect view; a crash loop the connect view in its stopped form
// ("index.html?stopped=<ends>"), which shows the offline state and the reason and does not reach for
// the CRM until Retry. Empty: nothing is loaded.
std::string main_page_after_end(const std::string& last_url, int ends);

// The handlers of the two windows; called on the main thread with the engine's reason.
void on_main_page_ended(App& app, PageEndCount& count, const std::string& reason,
                        PageEndCount::Clock::time_point now = PageEndCount::Clock::now());
void on_settings_page_ended(App& app, PageEndCount& count, const std::string& reason,
                            PageEndCount::Clock::time_point now = PageEndCount::Clock::now());

}  // namespace zavo_crm_lib
