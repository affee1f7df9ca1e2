// What "main" and the settings window load when their web process ends, and the crash-loop count.
#include <gtest/gtest.h>

#include "app/page_process_end.hpp"
#include "fixture.hpp"

namespace zavo_crm_lib {
namespace {

using testing::AppFixture;
using testing::expand;
using testing::FakeWindow;
using Clock = PageEndCount::Clock;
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
  const char* loads;  // "" for nothing
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.last_url << " x" << c.ends; }

class MainAfterEnd : public ::testing::TestWithParam<PageCase> {};

TEST_P(MainAfterEnd, LoadsTheCrmPageTheConnectViewOrItsStoppedForm) {
  const PageCase& c = GetParam();
  EXPECT_EQ(main_page_after_end(expand(c.last_url), c.ends), expand(c.loads));
}

INSTANTIATE_TEST_SUITE_P(
    Table, MainAfterEnd,
    ::testing::Values(PageCase{"{crm}/orders?table=4", 1, "{crm}/orders?table=4"},
                      PageCase{"{crm}/", 3, "{crm}/"},
                      PageCase{"zavo://localhost/index.html", 1, "index.html"},
                      PageCase{"zavo://localhost/index.html?stopped=4", 2, "index.html"},
                      PageCase{"https://{tg}/auth", 1, "index.html"},
                      PageCase{"https://elsewhere.example/", 1, "index.html"},
                      PageCase{"http://{crmhost}/", 1, "index.html"},
                      PageCase{"", 1, "index.html"},
                      PageCase{"{crm}/", 4, "index.html?stopped=4"},
                      PageCase{"zavo://localhost/index.html", 6, "index.html?stopped=6"},
                      PageCase{"{crm}/", 7, ""}));

TEST(MainAfterEnd, ReloadsThenStopsThenGivesUpAsEndsComeFaster) {
  AppFixture f;
  f.shell.add_window("main", FakeWindow{expand("{crm}/orders")});
  PageEndCount count;
  const Clock::time_point start{};
  std::vector<std::string> loaded;
  for (int i = 0; i < 8; ++i) {
    on_main_page_ended(f.app, count, "crashed", start + seconds(i));
    loaded.push_back(f.shell.window("main")->url);
  }
  EXPECT_EQ(loaded, (std::vector<std::string>{expand("{crm}/orders"), expand("{crm}/orders"),
                                              expand("{crm}/orders"), "index.html?stopped=4",
                                              "index.html?stopped=5", "index.html?stopped=6",
                                              "index.html?stopped=6", "index.html?stopped=6"}));
  // A minute after the loop the CRM page comes back from the connect view's Retry as ever; one
  // later end loads the page it showed.
  ASSERT_TRUE(f.shell.navigate("main", expand("{crm}/")).ok());
  on_main_page_ended(f.app, count, "crashed", start + seconds(200));
  EXPECT_EQ(f.shell.window("main")->url, expand("{crm}/"));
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
