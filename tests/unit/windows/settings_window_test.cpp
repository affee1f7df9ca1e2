// The settings window: its size from the primary monitor, one window at most.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/settings_window.hpp"
#include "fixture.hpp"

namespace zavo_crm_lib {
namespace {

using testing::AppFixture;
using testing::FakeWindow;

// An empty monitor stands for no primary monitor. The expected size is in logical units.
struct SizeCase {
  std::optional<Monitor> monitor;
  LogicalSize size;
};

class SettingsWindowSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SettingsWindowSize, FollowsTheWorkAreaWithinBounds) {
  // The table shows the rule: start from 760x880, shrink each side to the logical work area minus
  // 24, but never below 420x400. For example, 1366x728 at scale 1 gives min(880, 704) = 704.
  // 2560x1400 at scale 2 is 1280x700 logical, giving height 676. A scale of zero, a negative scale
  // or NaN falls back to 760x880, as does a missing monitor.
  EXPECT_EQ(settings_window_size(GetParam().monitor), GetParam().size);
}

// Places a work area of the given size and scale at origin 0,0, which is all the size rule needs.
Monitor work_area(int w, int h, double scale) { return Monitor{0, 0, w, h, scale}; }

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsWindowSize,
    ::testing::Values(SizeCase{work_area(1920, 1040, 1), {760, 880}}, SizeCase{work_area(1366, 728, 1), {760, 704}},
                      SizeCase{work_area(2560, 1400, 2), {760, 676}}, SizeCase{work_area(400, 380, 1), {420, 400}},
                      SizeCase{work_area(1000, 700, 1.25), {760, 536}}, SizeCase{work_area(600, 500, 1), {576, 476}},
                      SizeCase{std::nullopt, {760, 880}}, SizeCase{work_area(1920, 1080, 0), {760, 880}},
                      SizeCase{work_area(1920, 1080, -1), {760, 880}},
                      SizeCase{work_area(1920, 1080, std::numeric_limits<double>::quiet_NaN()), {760, 880}}));

TEST(SettingsWindow, IsBuiltOnceWithItsSettings) {
  AppFixture f;
  f.shell.set_monitor(work_area(1366, 728, 1));
  // open_settings_window returns a Status, so a failure would surface here before the spec is
  // read.
  ASSERT_TRUE(open_settings_window(f.app).ok());
  auto created = f.shell.created();
  ASSERT_EQ(created.size(), 1u);
  const WindowSpec& s = created[0];
  EXPECT_EQ(s.label, "settings");
  EXPECT_EQ(s.url, "index.html?view=settings");
  EXPECT_EQ(s.title, "ZAVO CRM");
  EXPECT_EQ(s.width, 760);
  // 760x704 is the same figure the size table gives for a 1366x728 work area at scale 1.
  EXPECT_EQ(s.height, 704);
  EXPECT_EQ(s.min_width, 420);
  EXPECT_EQ(s.min_height, 400);
  EXPECT_TRUE(s.dark_theme);
  EXPECT_FALSE(s.background_throttling);
  EXPECT_TRUE(s.centered);
  EXPECT_TRUE(s.frame_fits_work_area);
  EXPECT_EQ(s.background, "#212121");
  // Navigation is allowed only to the local scheme's pages. The CRM origin is refused, and no new
  // window may open from settings.
  EXPECT_EQ(s.on_navigation("zavo://localhost/index.html"), NavigationDecision::Allow);
  EXPECT_EQ(s.on_navigation(crm_origin() + "/"), NavigationDecision::Deny);
  EXPECT_FALSE(s.on_new_window(NewWindowRequest{"about:blank", "settings"}).allow);
}

TEST(SettingsWindow, ASecondRequestBringsTheWindowForwardAndBuildsNothing) {
  AppFixture f;
  ASSERT_TRUE(open_settings_window(f.app).ok());
  // The window is hidden first, so the second request must show it again rather than build a new
  // one.
  ASSERT_TRUE(f.shell.hide("settings").ok());
  ASSERT_TRUE(open_settings_window(f.app).ok());
  // A single creation means the second request reused the existing window.
  EXPECT_EQ(f.shell.created().size(), 1u);
  EXPECT_TRUE(f.shell.window("settings")->visible);
  EXPECT_TRUE(f.shell.window("settings")->focused);
}

// exists adds a settings window before opening. failing_op names the shell operation made to fail.
// focus_asked says whether a focus call is expected in the recorded calls.
struct OpenFailure {
  bool exists;
  const char* failing_op;
  bool focus_asked;
};

class SettingsWindowFailures : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(SettingsWindowFailures, TheFirstFailureIsTheResult) {
  AppFixture f;
  if (GetParam().exists) f.shell.add_window("settings");
  f.shell.fail(GetParam().failing_op, "shell says no");
  Status s = open_settings_window(f.app);
  EXPECT_EQ(s.error(), "shell says no");
  bool focus_asked = false;
  // The shell records each call as text such as "focus settings". The loop only asks whether one
  // matched.
  for (const auto& c : f.shell.calls()) focus_asked |= c == "focus settings";
  EXPECT_EQ(focus_asked, GetParam().focus_asked);
}

// With an existing window, a failed show ends the request before focus is asked. A failed focus
// shows focus was asked. Without a window, only the create step can fail.
INSTANTIATE_TEST_SUITE_P(Table, SettingsWindowFailures,
                         ::testing::Values(OpenFailure{true, "show", false}, OpenFailure{true, "focus", true},
                                           OpenFailure{false, "create", false}));

}  // namespace
}  // namespace zavo_crm_lib
