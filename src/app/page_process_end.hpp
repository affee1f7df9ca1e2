// What a window does when the web process behind its page ends (a crash, the system's memory killer):
// "main" loads its page again, the CRM page if it was showing, else the connect view; a page that
// keeps ending is not loaded again and again: the connect view then shows why, without reaching for
// the CRM. An end that follows the previous one closely is answered after a pause, so that the next
// process does not start into the same fault; when even the connect view keeps ending the next load
// waits until the minute has passed, but "main" is always loaded again. The settings window loads its
// view again, and is closed when it keeps ending.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zavo_crm_lib {

class App;

// More ends than this within a minute count as a crash loop.
inline constexpr int kMostPageEndsPerMinute = 3;
// More ends than this within a minute: the connect view itself keeps ending. The next one is shown
// after the pause once more; after a further end it waits until the minute has passed.
inline constexpr int kGiveUpPageEndsPerMinute = 6;
// An end this soon after the previous one is answered after kReloadPause instead of at once.
inline constexpr std::chrono::seconds kCloseEnds{10};
inline constexpr std::chrono::seconds kReloadPause{2};

// Counts a window's page ends over the last minute.
class PageEndCount {
 public:
  using Clock = std::chrono::steady_clock;
  // Records one end at `now` and answers how many ends lie within the minute up to it, this one included.
  int record(Clock::time_point now);
  // The time since the end before the last one recorded (none when there was none within the minute).
  std::optional<Clock::duration> since_previous() const;
  // How long after the last recorded end the oldest end of the minute is a minute old.
  Clock::duration until_oldest_expires() const;

 private:
  std::deque<Clock::time_point> ends_;
};

// What "main" loads after its web process ended, and when.
struct PageAfterEnd {
  std::string page;
  std::chrono::milliseconds delay{0};
};

// The page "main" loads after its web process ended: `last_url` is the page it showed (empty when
// unknown), `ends` the count of ends within the last minute, `since_previous` the time since the end
// before this one, `until_minute_passed` how long until the oldest counted end is a minute old. A CRM
// page comes back as it was; any other page gives the connect view; a crash loop the connect view in
// its stopped form ("index.html?stopped=<ends>"), which shows the offline state and the reason and
// does not reach for the CRM until Retry. It is never empty.
PageAfterEnd main_page_after_end(const std::string& last_url, int ends,
                                 std::optional<std::chrono::milliseconds> since_previous,
                                 std::chrono::milliseconds until_minute_passed);

// Runs `fn` after `delay` (on any thread); the default runs it on the runtime's workers.
using LaterFn = std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)>;

// The main window's handler of its page ends: the count of the last minute, and the load it has
// put off (a newer end, or a page the window committed meanwhile, cancels it).
class MainPageEnds {
 public:
  explicit MainPageEnds(App& app, LaterFn later = {});
  // Called on the main thread with the engine's reason.
  void ended(const std::string& reason, PageEndCount::Clock::time_point now = PageEndCount::Clock::now());
  // A document of the window committed (the tray's "Open CRM", a second start): a put-off load is void.
  void committed();

 private:
  struct Shared;
  App& app_;
  LaterFn later_;
  PageEndCount count_;
  std::shared_ptr<Shared> shared_;
};

void on_settings_page_ended(App& app, PageEndCount& count, const std::string& reason,
                            PageEndCount::Clock::time_point now = PageEndCount::Clock::now());

}  // namespace zavo_crm_lib
