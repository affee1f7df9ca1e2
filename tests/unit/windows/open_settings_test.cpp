// The open_settings command: the page's language stored first, then the one settings window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "app/app_state.hpp"
#include "app/dispatcher.hpp"
#include "fixture.hpp"

namespace zavo_crm_lib {
namespace {

namespace fs = std::filesystem;
using testing::AppFixture;
using testing::expand;
using testing::FakeWindow;

// Each test builds its own Fixture, so every case starts from a fresh AppState whose settings file
// lives in a new temporary directory. That state is handed to app through manage, which is how the
// handler reaches it, and a command table is built for each fixture.
struct Fixture : AppFixture {
  fs::path dir;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  CommandTable table = build_command_table();

  Fixture() {
    // mkdtemp rewrites the trailing XXXXXX of the buffer in place, so it needs templ's writable
    // data and not a copy. dir takes the name of the directory it created.
    std::string templ = (fs::temp_directory_path() / "zavo-open-settings-XXXXXX").string();
    dir = mkdtemp(templ.data());
    // The settings file does not exist yet, so fs::exists on this path tells a test whether the
    // command saved anything.
    state->settings_path = dir / "settings.json";
    app.manage(state);
  }
  // remove_all deletes the directory together with anything a test wrote into it.
  ~Fixture() { fs::remove_all(dir); }

  // The handler answers through its callback. The promise turns that into a blocking call: get
  // waits for the reply whether the callback runs inside invoke_handler or later. It also expects
  // invoke_handler itself to return true.
  Reply call(Caller who, Json args) {
    std::promise<Reply> done;
    EXPECT_TRUE(invoke_handler(app, table, Call{"open_settings", std::move(args), std::move(who)},
                               [&](Reply r) { done.set_value(std::move(r)); }));
    return done.get_future().get();
  }
  // Reads the in-memory locale through current_config's lock, which is separate from what reached
  // the file.
  std::string live_locale() { return state->current_config.lock()->locale; }
  // Returns the whole settings file as text, or an empty string when the file cannot be opened.
  std::string file() {
    std::ifstream in(state->settings_path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

Caller local_page() { return Caller{"settings", std::string("zavo://localhost/index.html?view=settings")}; }
Caller crm_page() { return Caller{"main", expand("{crm}/orders")}; }

struct LocaleCase {
  Json args;
  const char* live;     // the language in force afterwards
  bool saved;
};

void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.args.dump(); }

class OpenSettingsLocale : public ::testing::TestWithParam<LocaleCase> {};

// Every row expects a successful reply with a null value and the settings window made. A language
// the command does not accept is passed over, not refused.
TEST_P(OpenSettingsLocale, StoresOnlyKnownLanguagesThenOpensTheWindow) {
  Fixture f;
  Reply r = f.call(crm_page(), GetParam().args);
  EXPECT_TRUE(r.ok) << r.error_text();
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(f.live_locale(), GetParam().live);
  EXPECT_EQ(fs::exists(f.state->settings_path), GetParam().saved);
  // The search text has a space after the colon, so this check depends on how the saved JSON is
  // laid out.
  if (GetParam().saved) { EXPECT_NE(f.file().find("\"locale\": \"" + std::string(GetParam().live) + "\""), std::string::npos) << f.file(); }
  EXPECT_TRUE(f.shell.has_window("settings"));
}

// Only am, en and ru are stored, and case matters. With EN, an empty string, null or a missing
// key, the live language stays ru, the one a fresh state holds here, and no file is written.
INSTANTIATE_TEST_SUITE_P(Table, OpenSettingsLocale,
                         ::testing::Values(LocaleCase{Json{{"locale", "am"}}, "am", true},
                                           LocaleCase{Json{{"locale", "en"}}, "en", true},
                                           LocaleCase{Json{{"locale", "ru"}}, "ru", true},
                                           LocaleCase{Json{{"locale", "de"}}, "ru", false},
                                           LocaleCase{Json{{"locale", "EN"}}, "ru", false},
                                           LocaleCase{Json{{"locale", ""}}, "ru", false},
                                           LocaleCase{Json{{"locale", nullptr}}, "ru", false},
                                           LocaleCase{Json::object(), "ru", false}));

// The existing window's second field starts false and must end visible and focused. created()
// staying empty shows no second window was built, yet the language is still saved.
TEST(OpenSettings, AnOpenWindowIsFocusedAndTheLanguageStillSaved) {
  Fixture f;
  f.shell.add_window("settings", FakeWindow{"zavo://localhost/index.html?view=settings", false});
  Reply r = f.call(local_page(), {{"locale", "en"}});
  EXPECT_TRUE(r.ok) << r.error_text();
  EXPECT_TRUE(f.shell.created().empty());
  EXPECT_TRUE(f.shell.window("settings")->visible);
  EXPECT_TRUE(f.shell.window("settings")->focused);
  EXPECT_EQ(f.live_locale(), "en");
  EXPECT_TRUE(fs::exists(f.state->settings_path));
}

// A plain file named not-a-folder stands where the settings file's parent directory should be, so
// writing fails. The live language is still en after that failure, and no window opens.
TEST(OpenSettings, AFailedSaveAnswersItsTextKeepsTheLiveLanguageAndOpensNothing) {
  Fixture f;
  std::ofstream(f.dir / "not-a-folder") << "x";
  f.state->settings_path = f.dir / "not-a-folder" / "settings.json";
  Reply r = f.call(crm_page(), {{"locale", "en"}});
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error_text().empty());
  EXPECT_EQ(f.live_locale(), "en");
  EXPECT_FALSE(f.shell.has_window("settings"));
}

// poison makes current_config's lock fail, so the command answers with this text before it saves
// or opens anything.
TEST(OpenSettings, PoisonedSettingsAreUnavailableAndNoWindowOpens) {
  Fixture f;
  f.state->current_config.poison();
  EXPECT_EQ(f.call(crm_page(), {{"locale", "am"}}).error_text(), "Settings unavailable");
  EXPECT_FALSE(f.shell.has_window("settings"));
  EXPECT_FALSE(fs::exists(f.state->settings_path));
}

// The caller is labelled settings but its URL is the CRM page, and that pairing is refused. The
// locale stays ru.
TEST(OpenSettings, ARefusedCallerChangesNothing) {
  Fixture f;
  Reply r = f.call(Caller{"settings", expand("{crm}/")}, {{"locale", "am"}});
  EXPECT_EQ(r.error_text(), "Forbidden");
  EXPECT_EQ(f.live_locale(), "ru");
  EXPECT_FALSE(f.shell.has_window("settings"));
}

// Sends the same refused caller with a number as locale. The argument error comes back, not
// Forbidden, so arguments are read before the caller is checked. rfind at position 0 tests for a
// prefix.
TEST(OpenSettings, ABadArgumentIsAnsweredBeforeTheGuard) {
  Fixture f;
  Reply r = f.call(Caller{"settings", expand("{crm}/")}, {{"locale", 7}});
  EXPECT_EQ(r.error_text().rfind("invalid args `locale` for command `open_settings`: ", 0), 0u) << r.error_text();
}

// shell.fail makes window creation fail, and its message is passed back as the reply's error text.
TEST(OpenSettings, AWindowThatCannotBeBuiltIsTheAnswer) {
  Fixture f;
  f.shell.fail("create", "no display");
  EXPECT_EQ(f.call(local_page(), Json::object()).error_text(), "no display");
}

}  // namespace
}  // namespace zavo_crm_lib
