// The main window's close handler (close to the notification area) and the second start.
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/window_events.hpp"
#include "fixture.hpp"

namespace zavo_crm_lib {
namespace {

using testing::AppFixture;
using testing::FakeWindow;

struct Fixture : AppFixture {
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  // The flag is written through the config lock before the state is registered, so every handler
  // call in a test reads this value.
  Fixture(bool close_to_tray) {
    state->current_config.lock()->close_to_tray = close_to_tray;
    app.manage(state);
    shell.add_window("main", FakeWindow{"x"});
  }
};

// One table row: the setting, whether the config lock is poisoned, the event name, and whether the
// handler should report the close as prevented.
struct CloseCase {
  bool close_to_tray;
  bool poisoned;
  const char* event;
  bool prevented;
};

void PrintTo(const CloseCase& c, std::ostream* os) {
  *os << c.event << (c.close_to_tray ? " to tray" : "") << (c.poisoned ? " poisoned" : "");
}

class MainWindowClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(MainWindowClose, HidesInsteadOfClosingOnlyWhenSetTo) {
  const CloseCase& c = GetParam();
  Fixture f(c.close_to_tray);
  if (c.poisoned) f.state->current_config.poison();
  EXPECT_EQ(on_main_window_event(f.app, c.event), c.prevented);
  // The window ends hidden exactly when the close was prevented.
  EXPECT_EQ(f.shell.window("main")->visible, !c.prevented);
}

// Only the first row prevents the close. A poisoned config lets the window close, and other events
// are never intercepted.
INSTANTIATE_TEST_SUITE_P(Table, MainWindowClose,
                         ::testing::Values(CloseCase{true, false, "close-requested", true},
                                           CloseCase{false, false, "close-requested", false},
                                           CloseCase{true, true, "close-requested", false},
                                           CloseCase{true, false, "focus", false},
                                           CloseCase{true, false, "destroyed", false}));

TEST(MainWindowClose, TheSettingIsReadAtEachClose) {
  Fixture f(false);
  EXPECT_FALSE(on_main_window_event(f.app, "close-requested"));
  // Flipping the flag after the first call changes the second result, so the handler does not
  // cache the setting.
  f.state->current_config.lock()->close_to_tray = true;
  EXPECT_TRUE(on_main_window_event(f.app, "close-requested"));
}

TEST(MainWindowClose, AFailedHideStillPreventsTheClose) {
  Fixture f(true);
  // Even with the hide call failing, the close is still reported as prevented.
  f.shell.fail("hide", "cannot hide");
  EXPECT_TRUE(on_main_window_event(f.app, "close-requested"));
}

TEST(SecondInstance, BringsMainForwardAndIgnoresItsArguments) {
  Fixture f(true);
  ASSERT_TRUE(f.shell.hide("main").ok());
  // The "--quit" argument is passed but must not end the app, as the exit code check shows.
  on_second_instance(f.app, {"--quit", "zavo://evil"}, "/tmp");
  EXPECT_TRUE(f.shell.window("main")->visible);
  EXPECT_TRUE(f.shell.window("main")->focused);
  EXPECT_FALSE(f.shell.exit_code());
}

}  // namespace
}  // namespace zavo_crm_lib
