// The start-up reading of the five data files: settings.json, print-journal.json, device-id,
// auto-print-attempts.json and last-printer, as the setup step builds the state from them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app_state_load.hpp"
#include "config/settings_file.hpp"
#include "records/clock.hpp"
#include "support/scoped_env.hpp"
#include "unit/records/test_files.hpp"

using namespace zavo_crm_lib;
using zavo_test::names_in;
using zavo_test::read_text;
using zavo_test::ScopedEnv;
using zavo_test::TempDir;
using zavo_test::write_text;

namespace {

// No earlier app's settings file is found: APPDATA is unset and the XDG config folder is empty.
class StartupFiles : public ::testing::Test {
 protected:
  // config_home_ is declared before xdg_config_home_, so the folder exists when its path goes into
  // XDG_CONFIG_HOME; members are built in order of declaration.
  TempDir config_home_;
  ScopedEnv appdata_{"APPDATA", nullptr};
  ScopedEnv xdg_config_home_{"XDG_CONFIG_HOME", config_home_.path().c_str()};
};

}  // namespace

TEST_F(StartupFiles, TheFiveFilesBuildTheState) {
  TempDir dir;
  Config settings;
  settings.printer_host = "192.168.1.50";
  settings.locale = "am";
  settings.auto_print = true;
  ASSERT_TRUE(save_config(settings, dir / "settings.json").ok());
  // Set from the real clock, one minute back, because load_app_state takes no time of its own; a
  // fixed old time could fall past the 48-hour limit.
  const std::uint64_t printed = now_ms() - 60'000;
  write_text(dir / "print-journal.json", "{\"order-1:receipt\":" + std::to_string(printed) + "}");
  // Mixed-case digits with blanks around: the id comes back trimmed, with its case as written, and
  // the file itself stays as it was.
  write_text(dir / "device-id", " 0123456789ABCDEF0123456789abcdef\r\n");
  write_text(dir / "auto-print-attempts.json",
             "[{\"at\":5,\"key\":\"order-2:kitchen\",\"label\":\"#2\",\"reason\":\"taken\",\"detail\":\"d\"}]");
  write_text(dir / "last-printer", "\t tcp:192.168.1.50:9100 \r\n");
  // Names present before the load. Comparing them afterwards shows no file was made, as the
  // device-id file was already good.
  const auto before = names_in(dir.path());

  auto state = load_app_state(dir / "settings.json");
  EXPECT_EQ(*state->current_config.lock(), settings);
  EXPECT_EQ(state->print_journal.lock()->entries,
            (std::unordered_map<std::string, std::uint64_t>{{"order-1:receipt", printed}}));
  EXPECT_EQ(state->device_id, "0123456789ABCDEF0123456789abcdef");
  EXPECT_EQ(state->attempt_log.lock()->entries,
            (std::deque<Attempt>{{5, "order-2:kitchen", "#2", AttemptReason::Taken, "d"}}));
  EXPECT_EQ(*state->last_printer.lock(), "tcp:192.168.1.50:9100");
  EXPECT_EQ(names_in(dir.path()), before) << "nothing is written at start";
  EXPECT_EQ(read_text(dir / "device-id"), " 0123456789ABCDEF0123456789abcdef\r\n");
}

TEST_F(StartupFiles, AnEmptyFolderGivesDefaultsAndOnlyANewDeviceId) {
  TempDir dir;
  auto state = load_app_state(dir / "settings.json");
  EXPECT_EQ(*state->current_config.lock(), Config{});
  EXPECT_TRUE(state->print_journal.lock()->entries.empty());
  EXPECT_TRUE(state->attempt_log.lock()->entries.empty());
  EXPECT_EQ(*state->last_printer.lock(), "");
  EXPECT_EQ(state->device_id.size(), 32u);
  // With no device-id file, the new id is the only file written; settings, journal, attempts and
  // last-printer stay absent.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"device-id"}));
  EXPECT_EQ(read_text(dir / "device-id"), state->device_id);
}

// Each damaged file yields an empty record without stopping the load. The damaged text is neither
// overwritten nor deleted.
TEST_F(StartupFiles, DamagedFilesGiveEmptyRecordsAndAreLeftAlone) {
  TempDir dir;
  write_text(dir / "print-journal.json", "{\"a\":");
  write_text(dir / "auto-print-attempts.json", "[1]");
  write_text(dir / "last-printer", "tcp:\xff");
  auto state = load_app_state(dir / "settings.json");
  EXPECT_TRUE(state->print_journal.lock()->entries.empty());
  EXPECT_TRUE(state->attempt_log.lock()->entries.empty());
  EXPECT_EQ(*state->last_printer.lock(), "");
  EXPECT_EQ(read_text(dir / "print-journal.json"), "{\"a\":");
  EXPECT_EQ(read_text(dir / "auto-print-attempts.json"), "[1]");
}

TEST(LastPrinterFile, TrimmedAndCutAt300Characters) {
  // 300 two-byte letters make 600 bytes, so the limit counts characters, not bytes.
  const std::string cyrillic_300 = [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "\xD0\x96";  // Ж, two bytes
    return s;
  }();
  // The cut comes after trimming: two leading line ends go first, then 305 letters become 300. A
  // file that is not UTF-8 gives an empty name, not a partial one.
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file
    std::string expected;
  } cases[] = {
      {"missing", std::nullopt, ""},
      {"empty", "", ""},
      {"blanks only", " \t\r\n", ""},
      {"blanks and line ends trimmed", "  system:Kitchen XP-80\r\n", "system:Kitchen XP-80"},
      {"inner blanks kept", "system:Front desk\n", "system:Front desk"},
      {"Unicode white space trimmed", "\xE3\x80\x80tcp:10.0.0.5:9100\xC2\xA0", "tcp:10.0.0.5:9100"},
      {"300 characters kept", cyrillic_300, cyrillic_300},
      {"301 characters cut to 300", cyrillic_300 + "\xD0\x96", cyrillic_300},
      {"cut after the trim", "\n\n" + std::string(305, 'k'), std::string(300, 'k')},
      {"not UTF-8", "tcp:\xff", ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.content) write_text(dir / "last-printer", *c.content);
    EXPECT_EQ(read_last_printer_file(dir / "last-printer"), c.expected) << c.name;
  }
}
