// What "main" and the settings window load when their web process ends, and the crash-loop count.
#include <gtest/gtest.h>

#include "app/page_process_end.hpp"
#include "fixture.hpp"

#include <algorithm>
#include <thread>

namespace zavo_crm_lib {
namespace {

using testing::AppFixture;
using testing::expand;
using testing::FakeWindow;
using Clock = PageEndCount::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct CountCase {
  const char* name;
  std::vector<int> at;  // seconds of each end
  int counted;          // what the last end answers
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class PageEnds : public ::testing::TestWithParam<CountCase> {};

TEST_P(PageEnds, CountsTheEndsOfTheLastMinute) {
  PageEndCount count;
  const Clock::time_point start{};
  int last = 0;
  for (int s : GetParam().at) last = count.record(start + seconds(s));
  EXPECT_EQ(last, GetParam().counted);
}

INSTANTIATE_TEST_SUITE_P(Table, PageEnds,
                         ::testing::Values(CountCase{"one", {0}, 1},
                                           CountCase{"four in a second", {0, 0, 0, 1}, 4},
                                           CountCase{"four in 59 s", {0, 20, 40, 59}, 4},
                                           CountCase{"the first is a minute old", {0, 20, 40, 60}, 3},
                                           CountCase{"one an hour", {0, 3600, 7200, 10800}, 1},
                                           CountCase{"a loop that calmed down", {0, 1, 2, 3, 4, 5, 120}, 1}));

struct PageCase {
  const char* last_url;
  int ends;
  int since_previous_s;  // -1: no end before it within the minute
  int until_minute_s;    // until the oldest counted end is a minute old
  const char* loads;
  int after_ms;
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.last_url << " x" << c.ends << " +" << c.since_previous_s; }

class MainAfterEnd : public ::testing::TestWithParam<PageCase> {};

TEST_P(MainAfterEnd, LoadsTheCrmPageTheConnectViewOrItsStoppedFormAndNeverNothing) {
  const PageCase& c = GetParam();
  auto since = c.since_previous_s < 0 ? std::nullopt : std::optional(milliseconds(c.since_previous_s * 1000));
  PageAfterEnd next = main_page_after_end(expand(c.last_url), c.ends, since, milliseconds(c.until_minute_s * 1000));
  EXPECT_EQ(next.page, expand(c.loads));
  EXPECT_EQ(next.delay.count(), c.after_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MainAfterEnd,
    ::testing::Values(PageCase{"{crm}/orders?table=4", 1, -1, 0, "{crm}/orders?table=4", 0},
                      PageCase{"{crm}/", 2, 30, 30, "{crm}/", 0},
                      PageCase{"{crm}/", 3, 9, 50, "{crm}/", 2000},
                      PageCase{"zavo://localhost/index.html", 1, -1, 0, "index.html", 0},
                      PageCase{"zavo://localhost/index.html?stopped=4", 2, 20, 40, "index.html", 0},
                      PageCase{"https://{tg}/auth", 1, -1, 0, "index.html", 0},
                      PageCase{"https://elsewhere.example/", 1, -1, 0, "index.html", 0},
                      PageCase{"http://{crmhost}/", 1, -1, 0, "index.html", 0},
                      PageCase{"", 1, -1, 0, "index.html", 0},
                      PageCase{"{crm}/", 4, 15, 10, "index.html?stopped=4", 0},
                      PageCase{"zavo://localhost/index.html", 6, 1, 50, "index.html?stopped=6", 2000},
                      // The connect view itself keeps ending: once more after the pause, then not
                      // before the minute has passed; never nothing.
                      PageCase{"zavo://localhost/index.html?stopped=6", 7, 3, 40, "index.html?stopped=7", 2000},
                      PageCase{"zavo://localhost/index.html?stopped=7", 8, 3, 37, "index.html?stopped=8", 37000},
                      PageCase{"zavo://localhost/index.html?stopped=8", 9, 30, 1, "index.html?stopped=9", 1000},
                      PageCase{"zavo://localhost/index.html?stopped=8", 9, 3, 0, "index.html?stopped=9", 2000}));

// Runs what the handler puts off when the test says, and records for how long it was put off.
struct PutOff {
  std::vector<std::pair<milliseconds, std::function<void()>>> loads;
  LaterFn later() {
    return [this](milliseconds delay, std::function<void()> fn) { loads.emplace_back(delay, std::move(fn)); };
  }
};

TEST(MainAfterEnd, ReloadsThenStopsThenWaitsForTheMinuteAndLoadsAgain) {
  AppFixture f;
  f.shell.add_window("main", FakeWindow{expand("{crm}/orders")});
  PutOff off;
  MainPageEnds ends(f.app, off.later());
  const Clock::time_point start{};
  std::vector<std::string> loaded;
  // Eight ends 3.5 s apart (the engine's own reload is not waited for: each end comes once the page
  // it loaded runs, so the handler's put-off loads are run before the next end).
  for (int i = 0; i < 8; ++i) {
    ends.ended("crashed", start + milliseconds(i * 3500));
    for (auto& [delay, fn] : off.loads) fn();
    if (i < 7) off.loads.clear();
    loaded.push_back(f.shell.window("main")->url);
  }
  EXPECT_EQ(loaded, (std::vector<std::string>{expand("{crm}/orders"), expand("{crm}/orders"),
                                              expand("{crm}/orders"), "index.html?stopped=4",
                                              "index.html?stopped=5", "index.html?stopped=6",
                                              "index.html?stopped=7", "index.html?stopped=8"}));
  // The eighth load waited until the first end was a minute old.
  ASSERT_EQ(off.loads.size(), 1u);
  EXPECT_EQ(off.loads[0].first, milliseconds(60000 - 7 * 3500));
  // A minute after the loop the CRM page comes back from the connect view's Retry as ever; one
  // later end loads the page it showed at once.
  ASSERT_TRUE(f.shell.navigate("main", expand("{crm}/")).ok());
  ends.ended("crashed", start + seconds(200));
  EXPECT_EQ(f.shell.window("main")->url, expand("{crm}/"));
}

TEST(MainAfterEnd, APutOffLoadIsDroppedWhenThePageEndsAgainOrTheWindowCommittedAnother) {
  AppFixture f;
  f.shell.add_window("main", FakeWindow{expand("{crm}/orders")});
  PutOff off;
  MainPageEnds ends(f.app, off.later());
  const Clock::time_point start{};
  ends.ended("crashed", start);
  ends.ended("crashed", start + seconds(1));  // close: put off
  ends.ended("crashed", start + seconds(2));  // close again: the first put-off load is void
  ASSERT_EQ(off.loads.size(), 2u);
  f.shell.add_window("main", FakeWindow{"sentinel"});
  off.loads[0].second();
  EXPECT_EQ(f.shell.window("main")->url, "sentinel");
  off.loads[1].second();
  EXPECT_EQ(f.shell.window("main")->url, expand("{crm}/orders"));
  // The window committed another page meanwhile (the tray's "Open CRM"): the load is dropped.
  ends.ended("crashed", start + seconds(3));
  ASSERT_EQ(off.loads.size(), 3u);
  f.shell.add_window("main", FakeWindow{"sentinel"});
  ends.committed();
  off.loads[2].second();
  EXPECT_EQ(f.shell.window("main")->url, "sentinel");
}

TEST(MainAfterEnd, TheRuntimeRunsAPutOffLoad) {
  AppFixture f;
  f.shell.add_window("main", FakeWindow{expand("{crm}/orders")});
  MainPageEnds ends(f.app);
  const Clock::time_point start{};
  auto navigations = [&] {
    auto calls = f.shell.calls();
    return std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("navigate ", 0) == 0; });
  };
  ends.ended("crashed", start);
  EXPECT_EQ(navigations(), 1);
  ends.ended("crashed", start + seconds(1));
  EXPECT_EQ(navigations(), 1);  // put off
  for (int i = 0; i < 1000 && navigations() < 2; ++i) std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(navigations(), 2);
  EXPECT_EQ(f.shell.window("main")->url, expand("{crm}/orders"));
}

TEST(SettingsAfterEnd, LoadsItsViewAgainAndClosesInALoop) {
  AppFixture f;
  f.shell.add_window("settings", FakeWindow{"zavo://localhost/index.html?view=settings"});
  PageEndCount count;
  const Clock::time_point start{};
  for (int i = 0; i < 3; ++i) on_settings_page_ended(f.app, count, "crashed", start + seconds(i));
  EXPECT_EQ(f.shell.window("settings")->url, "index.html?view=settings");
  on_settings_page_ended(f.app, count, "crashed", start + seconds(3));
  EXPECT_FALSE(f.shell.has_window("settings"));
}

}  // namespace
}  // namespace zavo_crm_lib
