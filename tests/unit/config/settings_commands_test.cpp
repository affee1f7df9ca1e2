/*
 * Tests the settings commands as the page calls them through the command table: get_config,
 * set_config, auto_print_note and auto_print_attempts. The SettingsCommands fixture builds an App
 * over a FakeShell and a FakeAutostart, with the settings and attempt files in a temporary folder.
 * call() dispatches one Call and captures its Reply. The cases cover who may call each command,
 * refusals that leave live settings, files, scripts and autostart untouched, and the order of
 * save, then put in force, then answer. They also cover the effects on the language script,
 * autostart and the attempt log.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/dispatcher.hpp"
#include "app/guards.hpp"
#include "app/locale_script.hpp"
#include "config/config_json.hpp"
#include "config/settings_file.hpp"
#include "records/clock.hpp"
#include "unit/config/config_print.hpp"
#include "unit/config/fake_shell.hpp"
#include "unit/records/log_capture.hpp"
#include "unit/records/test_files.hpp"

using namespace zavo_crm_lib;
using zavo_test::FakeAutostart;
using zavo_test::FakeShell;
using zavo_test::LogCapture;
using zavo_test::read_text;
using zavo_test::TempDir;
using zavo_test::write_text;

namespace {

// Callers as window label plus page URL: the local settings page, a page on the CRM origin and a
// page of another origin.
Caller local_page() { return Caller{"settings", std::string("zavo://localhost/index.html?view=settings")}; }
Caller crm_page() { return Caller{"main", crm_origin() + "/orders"}; }
Caller foreign_page() { return Caller{"main", std::string("https://evil.example/")}; }

class SettingsCommands : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so dir_, shell_ and autostart_ exist before
  // runtime_ and app_ use them.
  SettingsCommands() : runtime_(1, 1), app_(shell_, runtime_, AppServices{nullptr, &autostart_}) {
    auto state = std::make_shared<AppState>();
    state->settings_path = dir_ / "data" / "settings.json";
    // The attempt log's path is set through its lock before the state is handed to the App.
    state->attempt_log.lock()->path = state->attempts_path();
    app_.manage(state);
    // A main window exists by default, so language changes have a window to run their script in.
    shell_.windows["main"] = "zavo://localhost/index.html";
  }

  // invoke_handler must report the command as found. The reply starts as a failure, so a callback
  // that never runs shows up as a failing reply.
  Reply call(const std::string& name, Json args = Json::object(), Caller caller = local_page()) {
    Call c;
    c.name = name;
    c.args = std::move(args);
    c.caller = std::move(caller);
    Reply reply = Reply::failure("no answer");
    EXPECT_TRUE(invoke_handler(app_, table_, std::move(c), [&](Reply r) { reply = std::move(r); })) << name;
    return reply;
  }

  // Passes a record as the config argument of set_config from the local page.
  Reply set(const Json& config) { return call("set_config", Json{{"config", config}}); }

  // Read and replace the settings in force through the current_config lock.
  Config live() { return *state().current_config.lock(); }
  void make_live(const Config& c) { *state().current_config.lock() = c; }
  AppState& state() { return app_.state(); }

  TempDir dir_;
  FakeShell shell_;
  FakeAutostart autostart_;
  Runtime runtime_;
  App app_;
  CommandTable table_ = build_command_table();
};

}  // namespace

TEST_F(SettingsCommands, GuardsRefuseOtherCallers) {
  struct Case {
    const char* command;
    Json args;
    Caller caller;
    bool allowed;
  };
  // get_config, set_config and auto_print_attempts are refused to everyone but the local page.
  // auto_print_note is allowed from the CRM page and the local page, but not from another origin,
  // nor from the CRM origin in a window labelled settings.
  const Json note = {{"note", {{"key", "o-1"}, {"reason", "taken"}}}};
  const Case cases[] = {
      {"get_config", Json::object(), foreign_page(), false},
      {"get_config", Json::object(), crm_page(), false},
      {"set_config", Json{{"config", Json::object()}}, crm_page(), false},
      {"auto_print_attempts", Json::object(), crm_page(), false},
      {"auto_print_note", note, foreign_page(), false},
      {"auto_print_note", note, Caller{"settings", crm_origin() + "/"}, false},
      {"auto_print_note", note, crm_page(), true},
      {"auto_print_note", note, local_page(), true},
      {"get_config", Json::object(), local_page(), true},
  };
  for (const auto& c : cases) {
    Reply r = call(c.command, c.args, c.caller);
    EXPECT_EQ(r.ok, c.allowed) << c.command << " from " << c.caller.label << ": " << r.error_text();
    if (!c.allowed) {
      EXPECT_EQ(r.error_text(), "Forbidden") << c.command;
    }
  }
  // No refused command wrote a settings file.
  EXPECT_FALSE(std::filesystem::exists(state().settings_path));
}

TEST_F(SettingsCommands, GetConfigAnswersTheLiveSettings) {
  Config c;
  c.printer_name = "Receipt";
  c.locale = "en";
  make_live(c);
  Reply r = call("get_config");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, config_to_json_value(c));
  // The page receives the compact text, members in record order.
  EXPECT_EQ(r.ordered_text, serialize_config(c));
  // A poisoned settings lock makes get_config fail with a fixed text rather than read the record.
  state().current_config.poison();
  r = call("get_config");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error_text(), "Settings unavailable");
}

TEST_F(SettingsCommands, SetConfigRefusesBadRecordsAndChangesNothing) {
  struct Case {
    Json args;
    std::string error;
  };
  // Argument errors come from the reader, prefixed with the argument and command names, and a
  // missing config argument has its own text. Rule errors from validation pass through as they
  // are.
  const Case cases[] = {
      {Json::object(), "command set_config missing required key config"},
      {Json{{"config", {{"printerMode", "tcp"}}}},
       "invalid args `config` for command `set_config`: unknown field `printerMode`, expected one of `printerHost`, "
       "`printerPort`, `printerWidthMm`, `printerName`, `printerRaw`, `copies`, `kitchen`, `autoPrint`, "
       "`autoPrintReceipt`, `autoPrintSince`, `locale`, `autostart`, `closeToTray`"},
      {Json::parse(R"({"config":{"copies":300}})"), "invalid args `config` for command `set_config`: invalid value: integer `300`, expected u8"},
      {Json{{"config", {{"locale", "de"}}}}, "Invalid settings"},
      {Json::parse(R"({"config":{"copies":0}})"), "Invalid settings"},
      {Json::parse(R"({"config":{"printerHost":"192.168.1.50","printerPort":0}})"), "Only a private network printer is allowed"},
      {Json{{"config", {{"printerHost", "192.168.1.50"}, {"printerName", "P"}}}}, "Choose one printer mode"},
      {Json{{"config", {{"kitchen", {{"printerHost", "printer.local"}}}}}}, "Use the printer's local IPv4 address"},
  };
  // The live settings differ from the defaults, so any partial change would show.
  Config before;
  before.locale = "en";
  before.autostart = true;
  make_live(before);
  for (const auto& c : cases) {
    Reply r = call("set_config", c.args);
    ASSERT_FALSE(r.ok) << c.args.dump();
    EXPECT_EQ(r.error_text(), c.error) << c.args.dump();
  }
  // None of the refused calls reached the live settings, the file, the language script or
  // autostart.
  EXPECT_EQ(live(), before);
  EXPECT_FALSE(std::filesystem::exists(state().settings_path));
  EXPECT_TRUE(shell_.scripts.empty());
  EXPECT_TRUE(autostart_.calls.empty());
}

TEST_F(SettingsCommands, SetConfigSavesThenPutsInForceAndAnswers) {
  // Arguments arrive parsed from the page's JSON text.
  Json sent = Json::parse(R"({"printerHost":"192.168.1.50","copies":2,"kitchen":{"enabled":true,"printerName":"K"}})");
  Reply r = set(sent);
  ASSERT_TRUE(r.ok) << r.error_text();
  // The expected record is the reader's result for the same JSON, so members not sent take the
  // Config defaults.
  Config expected = *config_from_value(sent);
  EXPECT_EQ(live(), expected);
  EXPECT_EQ(r.value, config_to_json_value(expected));
  EXPECT_EQ(r.ordered_text, serialize_config(expected));
  // The file holds the file form and reads back to the same record, and a later get_config answers
  // with it.
  EXPECT_EQ(read_text(state().settings_path), config_file_text(expected));
  EXPECT_EQ(load_config(state().settings_path, std::nullopt), expected);
  EXPECT_EQ(call("get_config").value, config_to_json_value(expected));
}

TEST_F(SettingsCommands, AutoPrintSinceFollowsTheSwitches) {
  // autoPrintSince as stored before each call; every call sends 42, which is never kept.
  constexpr std::uint64_t kStored = 1'600'000'000'000;
  enum Expect { Zero, Stored, Now };
  struct Case {
    const char* name;
    bool stored_a, stored_r, new_a, new_r;
    Expect expect;
  };
  // With both switches off the value becomes 0. When a switch turns on and neither was on before,
  // it becomes the current time. While either was on before and one stays on, the stored value is
  // kept, even across a swap.
  const Case cases[] = {
      {"both off", true, true, false, false, Zero},
      {"both stay off", false, false, false, false, Zero},
      {"receipt switched on from off", false, false, false, true, Now},
      {"kitchen switched on while receipt on", false, true, true, true, Stored},
      {"one switched off, the other stays on", true, true, true, false, Stored},
      {"the same settings again", true, false, true, false, Stored},
      {"swap which one is on", true, false, false, true, Stored},
  };
  for (const auto& c : cases) {
    Config stored;
    stored.auto_print = c.stored_a;
    stored.auto_print_receipt = c.stored_r;
    stored.auto_print_since = kStored;
    make_live(stored);
    // The current time is bracketed by now_ms readings taken before and after the call.
    const std::uint64_t before = now_ms();
    Json sent = Json::parse(R"({"autoPrintSince":42})");
    sent["autoPrint"] = c.new_a;
    sent["autoPrintReceipt"] = c.new_r;
    Reply r = set(sent);
    const std::uint64_t after = now_ms();
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error_text();
    const std::uint64_t since = r.value["autoPrintSince"].get<std::uint64_t>();
    switch (c.expect) {
      case Zero: EXPECT_EQ(since, 0u) << c.name; break;
      case Stored: EXPECT_EQ(since, kStored) << c.name; break;
      case Now:
        EXPECT_GE(since, before) << c.name;
        EXPECT_LE(since, after) << c.name;
        break;
    }
    // The live record holds the same value as the answer.
    EXPECT_EQ(live().auto_print_since, since) << c.name;
  }
}

// A file named data blocks the settings folder, so saving fails with the OS text. The old record
// stays in force and autostart is not touched, although the new record asked for it.
TEST_F(SettingsCommands, FailedSaveKeepsTheOldSettings) {
  Config old;
  old.printer_name = "Old";
  make_live(old);
  write_text(dir_ / "data", "a file where the folder should be");
  Reply r = set(Json{{"printerName", "New"}, {"autostart", true}});
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error_text(), "Not a directory (os error 20)");
  EXPECT_EQ(call("get_config").value, config_to_json_value(old));
  EXPECT_TRUE(autostart_.calls.empty());
}

TEST_F(SettingsCommands, LanguageChangeRunsTheScriptInMain) {
  struct Case {
    const char* name;
    std::string from, to;
    bool main_window;
    std::optional<std::string> script_error;
    bool script_run;
    std::string log;
  };
  // The script runs only when the language really changes and a main window exists. If handing it
  // over fails, the new language still takes effect and a warning is logged.
  const Case cases[] = {
      {"change with main", "ru", "en", true, std::nullopt, true, ""},
      {"no change", "am", "am", true, std::nullopt, false, ""},
      {"change without main", "ru", "am", false, std::nullopt, false, ""},
      {"script not handed over", "en", "ru", true, std::string("web view gone"), false,
       "[zavo_crm_lib][warning] crm locale not applied: web view gone\n"},
  };
  for (const auto& c : cases) {
    Config stored;
    stored.locale = c.from;
    make_live(stored);
    // Each case clears the recorded scripts, sets the script failure and adds or removes the main
    // window.
    shell_.scripts.clear();
    shell_.script_error = c.script_error;
    if (c.main_window)
      shell_.windows["main"] = "zavo://localhost/index.html";
    else
      shell_.windows.erase("main");
    LogCapture capture;
    Reply r = set(Json{{"locale", c.to}});
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error_text();
    EXPECT_EQ(live().locale, c.to) << c.name;
    EXPECT_EQ(shell_.scripts.size(), c.script_run ? 1u : 0u) << c.name;
    if (c.script_run) {
      EXPECT_EQ(shell_.scripts[0].first, "main");
      // The script is exactly what locale_script builds for the new language.
      EXPECT_EQ(shell_.scripts[0].second, locale_script(c.to));
    }
    EXPECT_EQ(capture.text(), c.log) << c.name;
  }
}

TEST_F(SettingsCommands, StartWithTheSystemFollowsTheSetting) {
  struct Case {
    const char* name;
    bool previous, next, registered;
    std::optional<std::string> switch_error, question_error;
    std::vector<std::string> calls;
    bool registered_after;
    std::string error;
  };
  const std::string prefix = "Printer settings are saved. Autostart could not be changed: ";
  // previous and next are the stored and sent autostart values, and registered is the fake's state
  // beforehand. A change calls enable or disable once. Staying on asks is_enabled and enables
  // again when it answers false or fails, while staying off calls nothing. A failed switch keeps
  // the new settings but answers with the prefixed error and logs a warning.
  const Case cases[] = {
      {"switched on", false, true, false, {}, {}, {"enable"}, true, ""},
      {"switched off", true, false, true, {}, {}, {"disable"}, false, ""},
      {"stays on and registered", true, true, true, {}, {}, {"is_enabled"}, true, ""},
      {"stays on, removed outside", true, true, false, {}, {}, {"is_enabled", "enable"}, true, ""},
      {"stays on, question fails", true, true, true, {}, std::string("no answer"), {"is_enabled", "enable"}, true, ""},
      {"stays off, registration left alone", false, false, true, {}, {}, {}, true, ""},
      {"switching fails", false, true, false, std::string("disk full"), {}, {"enable"}, false, prefix + "disk full"},
  };
  for (const auto& c : cases) {
    Config stored;
    stored.autostart = c.previous;
    make_live(stored);
    // A fresh fake per case clears its recorded calls.
    autostart_ = FakeAutostart{};
    autostart_.registered = c.registered;
    autostart_.switch_error = c.switch_error;
    autostart_.question_error = c.question_error;
    LogCapture capture;
    Reply r = set(Json{{"autostart", c.next}});
    EXPECT_EQ(autostart_.calls, c.calls) << c.name;
    EXPECT_EQ(autostart_.registered, c.registered_after) << c.name;
    // Whether or not autostart could be changed, the new value is in force and saved.
    EXPECT_EQ(live().autostart, c.next) << c.name << ": the settings are in force either way";
    EXPECT_EQ(load_config(state().settings_path, std::nullopt).autostart, c.next) << c.name;
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok) << c.name << ": " << r.error_text();
    } else {
      EXPECT_FALSE(r.ok) << c.name;
      EXPECT_EQ(r.error_text(), c.error) << c.name;
      EXPECT_EQ(capture.text(), "[zavo_crm_lib][warning] autostart not changed: " + *c.switch_error + "\n");
    }
  }
}

TEST_F(SettingsCommands, NotesAreCheckedCleanedAndRecorded) {
  struct Case {
    Json note;
    std::string error;  // empty: recorded
  };
  // Ten spaces then 200 letters; the recorded detail is 150 letters with the blanks gone.
  const std::string long_detail = std::string(10, ' ') + std::string(200, 'd');
  // Reasons match exactly, so "printed" and "Taken" fail. An empty key, a key of 121 characters or
  // a key holding a space is refused. Unknown members and wrong types are refused by the reader
  // with its prefixed text.
  const Case cases[] = {
      {{{"key", "o-1"}, {"reason", "printed"}}, "Invalid reason"},
      {{{"key", "o-1"}, {"reason", "Taken"}}, "Invalid reason"},
      {{{"key", ""}, {"reason", "taken"}}, "Invalid print job"},
      {{{"key", std::string(121, 'k')}, {"reason", "taken"}}, "Invalid print job"},
      {{{"key", "o 1"}, {"reason", "lost"}}, "Invalid print job"},
      {{{"key", "o-1"}, {"reason", "taken"}, {"extra", 1}},
       "invalid args `note` for command `auto_print_note`: unknown field `extra`, expected one of `key`, `label`, "
       "`reason`, `detail`"},
      {{{"key", 5}, {"reason", "taken"}}, "invalid args `note` for command `auto_print_note`: invalid type: integer `5`, expected a string"},
      {{{"key", "o-1"}, {"reason", "taken"}, {"label", "\xd0\x97\xd0\xb0\xd0\xba\xd0\xb0\xd0\xb7 #12"}}, ""},
      {{{"key", "o-2"}, {"reason", "awaiting_payment"}, {"label", nullptr}, {"detail", long_detail}}, ""},
      {{{"key", "o-3"}, {"reason", "server_error"}, {"detail", "line\nbreak"}}, ""},
      {{{"key", "o-1"}, {"reason", "taken"}, {"label", "other"}}, ""},  // a duplicate: answered, not recorded
  };
  for (const auto& c : cases) {
    Reply r = call("auto_print_note", Json{{"note", c.note}}, crm_page());
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok) << c.note.dump() << ": " << r.error_text();
      EXPECT_TRUE(r.value.is_null());
    } else {
      EXPECT_FALSE(r.ok) << c.note.dump();
      EXPECT_EQ(r.error_text(), c.error) << c.note.dump();
    }
  }
  // The list comes newest first: o-3, o-2, then the first o-1.
  Reply list = call("auto_print_attempts");
  ASSERT_TRUE(list.ok) << list.error_text();
  ASSERT_EQ(list.value.size(), 3u) << list.value.dump();
  EXPECT_EQ(list.value[0]["key"], "o-3");
  EXPECT_EQ(list.value[0]["reason"], "server_error");
  // A line break in the detail becomes a space, and a null label becomes empty.
  EXPECT_EQ(list.value[0]["detail"], "line break");
  EXPECT_EQ(list.value[1]["label"], "");
  EXPECT_EQ(list.value[1]["detail"], std::string(150, 'd'));
  EXPECT_EQ(list.value[2]["label"], "#12");
  EXPECT_EQ(list.value[2]["reason"], "taken");
  EXPECT_TRUE(list.value[2]["at"].is_number_unsigned());
  // Each entry has five members, and the recorded label of o-1 keeps only "#12".
  EXPECT_EQ(list.value[2].size(), 5u);
  // Each attempt reaches the page in the form of the file: at, key, label, reason, detail.
  const std::string at = std::to_string(list.value[0]["at"].get<std::uint64_t>());
  // rfind at position 0 checks that the text starts with the newest entry, its members in file
  // order.
  EXPECT_EQ(list.ordered_text.rfind("[{\"at\":" + at + ",\"key\":\"o-3\",\"label\":\"\",\"reason\":\"server_error\","
                                    "\"detail\":\"line break\"},", 0),
            0u)
      << list.ordered_text;
  // The file on disk holds the same three entries.
  EXPECT_EQ(load_attempts(state().attempts_path()).entries.size(), 3u);
}

// With the attempt log poisoned, a note is still answered ok but dropped, the list answers Busy,
// and no attempts file is written.
TEST_F(SettingsCommands, PoisonedAttemptsAnswerBusyAndDropNotes) {
  state().attempt_log.poison();
  Reply note = call("auto_print_note", Json{{"note", {{"key", "o-1"}, {"reason", "taken"}}}}, crm_page());
  EXPECT_TRUE(note.ok);
  Reply list = call("auto_print_attempts");
  EXPECT_FALSE(list.ok);
  EXPECT_EQ(list.error_text(), "Busy");
  EXPECT_FALSE(std::filesystem::exists(state().attempts_path()));
}

// locale_script returns early unless the page is on the CRM origin, stores the language under
// crm-locale and fires a storage event. Any text other than en or am, including one carrying
// quotes and code, is replaced by ru.
TEST(LocaleScript, OnlyTheThreeLanguagesEnterTheScript) {
  const std::string en =
      "(function(){if(location.origin!=='" + crm_origin() +
      "')return;try{localStorage.setItem('crm-locale','en');}catch(e){return;}window.dispatchEvent(new "
      "StorageEvent('storage',{key:'crm-locale',newValue:'en'}));})()";
  EXPECT_EQ(locale_script("en"), en);
  for (const char* other : {"de", "EN", "", "en');alert(1);//"}) {
    std::string s = locale_script(other);
    EXPECT_NE(s.find("setItem('crm-locale','ru')"), std::string::npos) << other;
    EXPECT_NE(s.find("newValue:'ru'"), std::string::npos) << other;
  }
  EXPECT_NE(locale_script("am").find("newValue:'am'"), std::string::npos);
}
