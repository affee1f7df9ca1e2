// The window and link commands, called through the program's command table as the shell calls them.
#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "fixture.hpp"

namespace zavo_crm_lib {
namespace {

using testing::AppFixture;
using testing::expand;
using testing::FakeWindow;

// 22 characters of letters, digits, '-' and '_'. A copy missing its first character is refused
// below, so the exact text matters to open_external.
const std::string kLoginId = "AbCdEfGhIjKlMnOpQr-_09";

// Builds a caller from a window label and a URL passed through expand. The URLs here use {crm}
// placeholders.
Caller caller(const std::string& label, const std::string& url) { return Caller{label, expand(url)}; }
Caller crm_main() { return caller("main", "{crm}/orders"); }
Caller local_main() { return caller("main", "zavo://localhost/index.html"); }
// Three callers recur: the CRM page in main, the local page in main, and the local settings page
// in the settings window.
Caller local_settings() { return caller("settings", "zavo://localhost/index.html?view=settings"); }

// Each test gets a fresh command table and a main window showing the CRM orders page, so commands
// aimed at main find it.
struct Fixture : AppFixture {
  CommandTable table = build_command_table();

  Fixture() { shell.add_window("main", FakeWindow{expand("{crm}/orders")}); }

  // Inline and sync commands answer before invoke_handler returns.
  Reply call(const std::string& name, Caller who, Json args = Json::object()) {
    // The reply arrives through the callback. It stays empty if the command answers later or not
    // at all.
    std::optional<Reply> reply;
    bool handled = invoke_handler(app, table, Call{name, std::move(args), std::move(who)},
                                  [&](Reply r) { reply = std::move(r); });
    EXPECT_TRUE(handled) << name;
    EXPECT_TRUE(reply.has_value()) << name << " did not answer at once";
    // Without a reply the expectation above has already failed. The "no reply" failure lets the
    // test go on without dereferencing an empty optional.
    return reply.value_or(Reply::failure("no reply"));
  }
};

// ---- who may call what -------------------------------------------------------------------------

struct GuardCase {
  const char* command;
  // A function rather than a value, so each case builds its caller inside the test.
  Caller (*who)();
  bool allowed;
};

class WindowCommandGuards : public ::testing::TestWithParam<GuardCase> {};

TEST_P(WindowCommandGuards, RefuseCallersTheCommandIsNotFor) {
  Fixture f;
  const GuardCase& c = GetParam();
  // open_external needs a url argument. A valid login link is passed so that allowed callers
  // succeed and refused ones fail on the guard, not on the argument.
  Json args = std::string(c.command) == "open_external" ? Json{{"url", expand("{crm}/auth/app-login?id=" + kLoginId)}}
                                                         : Json::object();
  Reply r = f.call(c.command, c.who(), args);
  if (c.allowed) {
    EXPECT_TRUE(r.ok) << c.command << ": " << r.error_text();
  } else {
    EXPECT_FALSE(r.ok) << c.command;
    EXPECT_EQ(r.error_text(), "Forbidden") << c.command;
  }
}

Caller crm_in_settings() { return caller("settings", "{crm}/"); }
Caller other_in_main() { return caller("main", "https://other.example/"); }
Caller local_over_http() { return caller("main", "http://localhost/index.html"); }

// Callers accepted by the table: both fullscreen commands take the CRM page in main or local
// settings. quit_app and open_support take only local settings. open_offline takes either page in
// main. open_external takes only the CRM page in main. A local page over http, another origin or
// the CRM page in settings is refused wherever tested.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowCommandGuards,
    ::testing::Values(
        GuardCase{"toggle_fullscreen", crm_main, true}, GuardCase{"toggle_fullscreen", local_settings, true},
        GuardCase{"toggle_fullscreen", crm_in_settings, false}, GuardCase{"toggle_fullscreen", other_in_main, false},
        GuardCase{"is_fullscreen", crm_main, true}, GuardCase{"is_fullscreen", local_settings, true},
        GuardCase{"is_fullscreen", crm_in_settings, false}, GuardCase{"is_fullscreen", local_over_http, false},
        GuardCase{"quit_app", local_settings, true}, GuardCase{"quit_app", crm_main, false},
        GuardCase{"quit_app", local_over_http, false},
        GuardCase{"open_offline", crm_main, true}, GuardCase{"open_offline", local_main, true},
        GuardCase{"open_offline", local_settings, false}, GuardCase{"open_offline", crm_in_settings, false},
        GuardCase{"get_app_version", crm_main, true}, GuardCase{"get_app_version", local_settings, true},
        GuardCase{"get_app_version", other_in_main, false},
        GuardCase{"open_support", local_settings, true}, GuardCase{"open_support", crm_main, false},
        GuardCase{"open_external", crm_main, true}, GuardCase{"open_external", local_main, false},
        GuardCase{"open_external", crm_in_settings, false}, GuardCase{"open_external", other_in_main, false}));

TEST(WindowCommandGuards, AnUnreadableCallerUrlAnswersItsOwnText) {
  Fixture f;
  // A caller whose URL could not be read carries an error instead of a URL, and every command
  // answers with that error's text.
  Caller gone{"main", err("the web view is gone")};
  for (const char* name : {"toggle_fullscreen", "is_fullscreen", "quit_app", "open_offline", "get_app_version"})
    EXPECT_EQ(f.call(name, gone).error_text(), "the web view is gone") << name;
  EXPECT_EQ(f.call("open_external", gone, {{"url", "x"}}).error_text(), "the web view is gone");
  // No exit was requested, even though quit_app was among the calls.
  EXPECT_FALSE(f.shell.exit_code());
}

// ---- full screen --------------------------------------------------------------------------------------

TEST(FullScreen, TogglingTwiceEndsMaximisedOutOfFullScreen) {
  Fixture f;
  // The replies carry the new state: true after entering full screen, false after leaving it.
  Reply on = f.call("toggle_fullscreen", crm_main());
  Reply off = f.call("toggle_fullscreen", crm_main());
  EXPECT_EQ(on.value, true);
  EXPECT_EQ(off.value, false);
  EXPECT_FALSE(f.shell.window("main")->fullscreen);
  EXPECT_TRUE(f.shell.window("main")->maximized);
}

TEST(FullScreen, IsFullscreenAnswersForMainWhoeverAsks) {
  Fixture f;
  // Main is replaced by a window already in full screen. The settings page may ask, and the answer
  // concerns main, not the caller.
  f.shell.add_window("main", FakeWindow{"zavo://localhost/index.html", true, false, false, false, true});
  EXPECT_EQ(f.call("is_fullscreen", local_settings()).value, true);
}

struct FullScreenFailure {
  const char* failing_op;
  bool ok;
  // When ok is false, answer holds the error text. When ok is true, it holds the JSON dump of the
  // value.
  const char* answer;  // the error text, or "true"/"false"
};

class FullScreenFailures : public ::testing::TestWithParam<FullScreenFailure> {};

TEST_P(FullScreenFailures, PassTheShellsTextExceptForMaximise) {
  Fixture f;
  f.shell.add_window("main", FakeWindow{expand("{crm}/"), true, false, false, false, true});
  f.shell.fail(GetParam().failing_op, "shell says no");
  Reply r = f.call("toggle_fullscreen", crm_main());
  EXPECT_EQ(r.ok, GetParam().ok);
  // Comparing the dump keeps one column for both kinds of answer, for example "false" for a
  // successful toggle.
  EXPECT_EQ(r.ok ? r.value.dump() : r.error_text(), GetParam().answer);
}

// A failing read of the state or a failing switch is passed back as the error. A failing maximise
// is ignored: the toggle still succeeds and reports false, since the window left full screen.
INSTANTIATE_TEST_SUITE_P(Table, FullScreenFailures,
                         ::testing::Values(FullScreenFailure{"is_fullscreen", false, "shell says no"},
                                           FullScreenFailure{"set_fullscreen", false, "shell says no"},
                                           FullScreenFailure{"maximize", true, "false"}));

TEST(FullScreen, WithoutAMainWindowBothCommandsSaySo) {
  Fixture f;
  // Destroying main leaves only the settings caller, whose page both commands accept, so the reply
  // is about the missing window.
  ASSERT_TRUE(f.shell.destroy("main").ok());
  EXPECT_EQ(f.call("toggle_fullscreen", local_settings()).error_text(), "No main window");
  EXPECT_EQ(f.call("is_fullscreen", local_settings()).error_text(), "No main window");
}

// ---- quit, connect page, version -------------------------------------------------------------------

TEST(QuitApp, ExitsWithCodeZeroOnlyForLocalPages) {
  Fixture f;
  // The CRM page is refused, and the check on exit_code confirms no exit was requested.
  EXPECT_FALSE(f.call("quit_app", crm_main()).ok);
  EXPECT_FALSE(f.shell.exit_code());
  Reply r = f.call("quit_app", local_settings());
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null());
  // quit_app answers null and requests exit code 0.
  EXPECT_EQ(f.shell.exit_code(), 0);
}

TEST(OpenOffline, MovesMainToTheConnectPage) {
  Fixture f;
  Reply r = f.call("open_offline", crm_main());
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null());
  // Main is moved to the local connect page at its bare index URL, without the settings view
  // query.
  EXPECT_EQ(f.shell.window("main")->url, "zavo://localhost/index.html");
}

TEST(OpenOffline, ANavigationFailureIsTheAnswer) {
  Fixture f;
  f.shell.fail("navigate", "navigation refused");
  // The shell's navigation error text becomes the command's answer unchanged.
  EXPECT_EQ(f.call("open_offline", crm_main()).error_text(), "navigation refused");
}

TEST(OpenOffline, TheSettingsWindowIsNotMoved) {
  Fixture f;
  f.shell.add_window("settings", FakeWindow{"zavo://localhost/index.html?view=settings"});
  // A caller in the settings window is refused, and its URL stays as it was.
  EXPECT_EQ(f.call("open_offline", local_settings()).error_text(), "Forbidden");
  EXPECT_EQ(f.shell.window("settings")->url, "zavo://localhost/index.html?view=settings");
}

TEST(GetAppVersion, AnswersTheBuildVersion) {
  Fixture f;
  // The answer is the build's version constant, whoever among the allowed callers asks.
  EXPECT_EQ(f.call("get_app_version", crm_main()).value, build::kVersion);
}

// ---- support links ----------------------------------------------------------------------------------

struct SupportCase {
  Json args;
  const char* opened;
};

class OpenSupport : public ::testing::TestWithParam<SupportCase> {};

TEST_P(OpenSupport, OpensTheChosenLinkAndAnswersNull) {
  Fixture f;
  Reply r = f.call("open_support", local_settings(), GetParam().args);
  EXPECT_TRUE(r.ok) << r.error_text();
  EXPECT_TRUE(r.value.is_null());
  // The expected link is compared in normalised form, through parse_url and href, because the
  // opener receives it normalised.
  auto link = parse_url(GetParam().opened);
  EXPECT_EQ(f.opener.opened(), std::vector<std::string>{link->href()});
}

// Only a channel value of true picks the channel link. False, null or a missing key all open the
// support chat.
INSTANTIATE_TEST_SUITE_P(Table, OpenSupport,
                         ::testing::Values(SupportCase{Json{{"channel", true}}, build::kChannelUrl},
                                           SupportCase{Json{{"channel", false}}, build::kSupportChatUrl},
                                           SupportCase{Json{{"channel", nullptr}}, build::kSupportChatUrl},
                                           SupportCase{Json::object(), build::kSupportChatUrl}));

TEST(OpenSupportFailures, ABrowserThatCannotStartStillAnswersNull) {
  Fixture f;
  // The opener failing does not change the answer: the command still reports success with null.
  f.opener.fail_with("no browser");
  Reply r = f.call("open_support", local_settings(), {{"channel", true}});
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null());
}

TEST(OpenSupportFailures, ABadArgumentIsAnsweredBeforeTheGuard) {
  Fixture f;
  // crm_main would be refused by the guard, yet the argument type error comes first.
  Reply r = f.call("open_support", crm_main(), {{"channel", "yes"}});
  // rfind with position 0 checks that the error text starts with this prefix.
  EXPECT_EQ(r.error_text().rfind("invalid args `channel` for command `open_support`: ", 0), 0u) << r.error_text();
  EXPECT_TRUE(f.opener.opened().empty());
}

// ---- the app-login link ------------------------------------------------------------------------------

struct ExternalCase {
  Json args;
  // A non-null answer is matched as a prefix of the error text.
  const char* answer;  // nullptr: null answer, link opened
};

class OpenExternal : public ::testing::TestWithParam<ExternalCase> {};

TEST_P(OpenExternal, OpensOnlyTheCrmAppLoginLink) {
  Fixture f;
  Reply r = f.call("open_external", crm_main(), GetParam().args);
  if (!GetParam().answer) {
    EXPECT_TRUE(r.ok) << r.error_text();
    EXPECT_TRUE(r.value.is_null());
    ASSERT_EQ(f.opener.opened().size(), 1u);
    EXPECT_EQ(f.opener.opened()[0], expand("{crm}/auth/app-login?id=" + kLoginId));
  } else {
    EXPECT_FALSE(r.ok);
    // Only the leading characters are compared, so messages with more text after the prefix still
    // match.
    EXPECT_EQ(r.error_text().substr(0, std::string(GetParam().answer).size()), GetParam().answer);
    EXPECT_TRUE(f.opener.opened().empty());
  }
}

// Surrounding spaces, a newline and an explicit :443 still open, and the link is recorded in its
// normalised form. Unparsable or relative text is "Invalid URL". A shortened id, an added
// fragment, a user-info host or a javascript link is "Forbidden". A missing key and a non-string
// url fail in argument checking.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenExternal,
    ::testing::Values(ExternalCase{Json{{"url", expand("{crm}/auth/app-login?id=" + kLoginId)}}, nullptr},
                      ExternalCase{Json{{"url", expand(" {crm}:443/auth/app-login?id=" + kLoginId + "\n")}}, nullptr},
                      ExternalCase{Json{{"url", "not a url"}}, "Invalid URL"},
                      ExternalCase{Json{{"url", "/auth/app-login?id=" + kLoginId}}, "Invalid URL"},
                      ExternalCase{Json{{"url", expand("{crm}/auth/app-login?id=" + kLoginId.substr(1))}}, "Forbidden"},
                      ExternalCase{Json{{"url", expand("{crm}/auth/app-login?id=" + kLoginId + "#x")}}, "Forbidden"},
                      ExternalCase{Json{{"url", expand("https://{crmhost}@evil.example/auth/app-login?id=" + kLoginId)}},
                                   "Forbidden"},
                      ExternalCase{Json{{"url", "javascript:alert(1)"}}, "Forbidden"},
                      ExternalCase{Json::object(), "command open_external missing required key url"},
                      ExternalCase{Json{{"url", 5}}, "invalid args `url` for command `open_external`: "}));

TEST(OpenExternalFailures, TheOpenersErrorIsTheAnswer) {
  Fixture f;
  f.opener.fail_with("no handler for https");
  Reply r = f.call("open_external", crm_main(), {{"url", expand("{crm}/auth/app-login?id=" + kLoginId)}});
  // The opener's error text is passed back as the answer, unlike open_support, which ignores it.
  EXPECT_EQ(r.error_text(), "no handler for https");
}

}  // namespace
}  // namespace zavo_crm_lib
