// The notification-area menu: its entries per language, and what each does.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "app/tray_menu.hpp"
#include "common/logging.hpp"
#include "fixture.hpp"

namespace zavo_crm_lib {
namespace {

using testing::AppFixture;
using testing::FakeWindow;

// The expected labels exclude the separator, so there are four labels for five items.
struct LabelsCase {
  const char* locale;
  std::vector<std::string> labels;
};

class TrayMenuLabels : public ::testing::TestWithParam<LabelsCase> {};

TEST_P(TrayMenuLabels, FollowTheLanguageOfTheSettings) {
  // The locale is matched as given, so casing and region tags matter.
  auto items = tray_menu_items(GetParam().locale);
  ASSERT_EQ(items.size(), 5u);
  std::vector<std::string> labels;
  for (const auto& i : items)
    if (!i.separator) labels.push_back(i.label);
  EXPECT_EQ(labels, GetParam().labels);
}

// Russian is the fallback: "EN", "en-US", an empty locale and "de" all get these labels. Only
// exact "en" and "am" choose another language.
const std::vector<std::string> kRussian{"Открыть CRM", "Настройки приложения…", "Полный экран", "Выйти"};

INSTANTIATE_TEST_SUITE_P(
    Table, TrayMenuLabels,
    ::testing::Values(LabelsCase{"en", {"Open CRM", "App settings…", "Full screen", "Quit"}},
                      LabelsCase{"am", {"Բացել CRM-ը", "Հավելվածի կարգավորումներ…", "Լիաէկրան", "Ելք"}},
                      LabelsCase{"ru", kRussian}, LabelsCase{"EN", kRussian}, LabelsCase{"en-US", kRussian},
                      LabelsCase{"", kRussian}, LabelsCase{"de", kRussian}));

// Ids and accelerators do not depend on the language. The check uses "en" and compares them in
// order.
TEST(TrayMenu, EntriesIdsAndAcceleratorsInOrder) {
  auto items = tray_menu_items("en");
  ASSERT_EQ(items.size(), 5u);
  const std::pair<const char*, const char*> expected[] = {
      {"show", ""}, {"settings", "CmdOrCtrl+,"}, {"fullscreen", "F11"}, {"", ""}, {"quit", "CmdOrCtrl+Q"}};
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].id, expected[i].first) << i;
    EXPECT_EQ(items[i].accelerator, expected[i].second) << i;
    EXPECT_TRUE(items[i].enabled);
    // Only the fourth item is the separator, and its id and accelerator are empty.
    EXPECT_EQ(items[i].separator, i == 3);
  }
  EXPECT_STREQ(kTrayTooltip, "ZAVO CRM");
}

// Routes the program's logger into a string stream for the lifetime of one test.
struct Logs {
  std::ostringstream out;
  Logs() { set_log_sinks({std::make_shared<spdlog::sinks::ostream_sink_mt>(out)}); }
  // Clearing the sinks on destruction keeps the logger from writing into this stream after it is
  // gone.
  ~Logs() { set_log_sinks({}); }
  std::string text() {
    // The logger is flushed first so that every message written so far is in the stream when it is
    // read.
    logger()->flush();
    return out.str();
  }
};

TEST(TrayMenuEvents, ShowBringsAHiddenMinimisedMainForward) {
  AppFixture f;
  f.shell.add_window("main", FakeWindow{"x", false, true});
  on_menu_event(f.app, "show");
  // The order is fixed: show, then unminimize, then focus on the window labelled main.
  EXPECT_EQ(f.shell.calls(), (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
  auto w = f.shell.window("main");
  EXPECT_TRUE(w->visible);
  EXPECT_FALSE(w->minimized);
  EXPECT_TRUE(w->focused);
}

// A failing show or unminimize does not stop the later steps, so all three calls are still
// recorded.
TEST(TrayMenuEvents, ShowAsksAllThreeEvenWhenEachFails) {
  AppFixture f;
  f.shell.add_window("main");
  f.shell.fail("show", "x");
  f.shell.fail("unminimize", "x");
  on_menu_event(f.app, "show");
  EXPECT_EQ(f.shell.calls(), (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
}

TEST(TrayMenuEvents, ShowWithoutMainDoesNothing) {
  AppFixture f;
  on_menu_event(f.app, "show");
  // No recorded calls means the missing window was noticed before any shell operation was
  // attempted.
  EXPECT_TRUE(f.shell.calls().empty());
}

TEST(TrayMenuEvents, FullscreenShowsMainAndTogglesBothWays) {
  AppFixture f;
  f.shell.add_window("main", FakeWindow{"x", false});
  // Toggling on also makes a hidden main visible.
  on_menu_event(f.app, "fullscreen");
  EXPECT_TRUE(f.shell.window("main")->visible);
  EXPECT_TRUE(f.shell.window("main")->fullscreen);
  on_menu_event(f.app, "fullscreen");
  EXPECT_FALSE(f.shell.window("main")->fullscreen);
  // Leaving full screen ends with the window maximised rather than restored to its former size.
  EXPECT_TRUE(f.shell.window("main")->maximized);
}

TEST(TrayMenuEvents, FullscreenWithoutMainIsOnlyLogged) {
  AppFixture f;
  Logs logs;
  on_menu_event(f.app, "fullscreen");
  // With no main window the event returns nothing. The error text appears only in the log.
  EXPECT_NE(logs.text().find("fullscreen: No main window"), std::string::npos) << logs.text();
}

TEST(TrayMenuEvents, QuitExitsWithZeroEvenWhileMainIsHidden) {
  AppFixture f;
  f.shell.add_window("main", FakeWindow{"x", false});
  on_menu_event(f.app, "quit");
  EXPECT_EQ(f.shell.exit_code(), 0);
}

TEST(TrayMenuEvents, SettingsOpensTheWindowFromARuntimeTask) {
  AppFixture f;
  on_menu_event(f.app, "settings");
  // The settings window is opened by a queued runtime task, so drain() must run the queue before
  // checking.
  f.drain();
  EXPECT_TRUE(f.shell.has_window("settings"));
}

TEST(TrayMenuEvents, SettingsFailureIsOnlyLogged) {
  AppFixture f;
  Logs logs;
  f.shell.fail("create", "no display");
  on_menu_event(f.app, "settings");
  f.drain();
  // A creation failure is logged with the "settings window: " prefix, and nothing else reports it.
  EXPECT_NE(logs.text().find("settings window: no display"), std::string::npos) << logs.text();
}

TEST(TrayMenuEvents, UnknownIdsDoNothing) {
  AppFixture f;
  f.shell.add_window("main");
  // Ids are compared exactly: case, trailing spaces and the separator's name all fail to match any
  // action.
  for (const char* id : {"", "Show", "QUIT", "separator", "quit "}) on_menu_event(f.app, id);
  f.drain();
  EXPECT_TRUE(f.shell.calls().empty());
}

}  // namespace
}  // namespace zavo_crm_lib
