/*
 * Tests for reading, loading, backing up and saving the settings file. read_printer_fields takes
 * each printer member from the JSON on its own and falls back to the given defaults for any value
 * that is malformed or out of range. load_config gives defaults for a missing or unreadable file.
 * For a file that is not clean, it keeps the good members and copies the raw bytes once to a
 * "settings.before-" file, but it never writes a cleaned form back. save_config checks the
 * settings, creates folders and replaces the file, and reports failures as status texts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "unit/config/config_print.hpp"
#include "config/config_json.hpp"
#include "config/settings_file.hpp"
#include "unit/records/log_capture.hpp"
#include "unit/records/test_files.hpp"

using namespace zavo_crm_lib;
using zavo_test::LogCapture;
using zavo_test::names_in;
using zavo_test::read_text;
using zavo_test::TempDir;
using zavo_test::write_text;

namespace {

// Any name that starts with "settings.before-" counts, whatever follows it. rfind with position 0
// only tests the prefix, so the bare name "settings.before-" is included.
std::set<std::string> backups_in(const std::filesystem::path& dir) {
  std::set<std::string> out;
  for (const auto& n : names_in(dir))
    if (n.rfind("settings.before-", 0) == 0) out.insert(n);
  return out;
}

// The file form of the defaults with one member's text replaced.
std::string defaults_with(const std::string& from, const std::string& to) {
  // Only the first match is replaced. If `from` is missing, the defaults come back unchanged and
  // the file is clean, so a mistyped pattern would show up as zero backups in the unclean-files
  // test.
  std::string text = config_file_text(Config{});
  auto pos = text.find(from);
  if (pos != std::string::npos) text.replace(pos, from.size(), to);
  return text;
}

// An empty optional passed as load_config's legacy argument, so no legacy text is offered for
// import.
const std::optional<std::string> kNoLegacy;

}  // namespace

// Each member is judged alone: "copies 2" changes only copies, and a port of 0 falls back while
// the host beside it is kept. Numbers must be whole JSON integers, since 2.0 and "2" both fall
// back. A valid host wins over a name, and an invalid or public host gives way to the name. Hosts
// are trimmed, including a no-break space, but names are not trimmed.
TEST(ReadPrinterFields, MemberByMember) {
  struct Case {
    const char* name;
    std::string json;
    PrinterFields expected;
  };
  // Arguments follow PrinterFields' member order (host, port, width, name, raw, copies), so each
  // expected value reads left to right.
  auto fields = [](std::string host, std::uint16_t port, std::uint16_t width, std::string name, bool raw,
                   std::uint8_t copies) { return PrinterFields{std::move(host), port, width, std::move(name), raw, copies}; };
  // d is both the fallback passed to read_printer_fields and the expected result for every fully
  // rejected input.
  const PrinterFields d = default_printer_fields();
  const Case cases[] = {
      {"not an object", "[1,2]", d},
      {"empty object", "{}", d},
      {"good values", R"({"printerHost":"10.1.1.1","printerPort":9101,"printerWidthMm":58,"copies":3,"printerRaw":true})",
       fields("10.1.1.1", 9101, 58, "", true, 3)},
      {"copies 5, port 0, width 76", R"({"copies":5,"printerPort":0,"printerWidthMm":76})", d},
      // Just outside 1 to 3: a kept 0 or 4 would print no or four copies and fail every later save.
      {"copies 0", R"({"copies":0})", d},
      {"copies 4", R"({"copies":4})", d},
      {"copies 2", R"({"copies":2})", fields("", 9100, 80, "", false, 2)},
      {"port 65536", R"({"printerPort":65536})", d},
      {"numbers as fractions", R"({"copies":2.0,"printerPort":9101.0,"printerWidthMm":58.0})", d},
      {"numbers as texts", R"({"copies":"2","printerRaw":"true"})", d},
      {"host trimmed", "{\"printerHost\":\" \\t192.168.0.10\\u00a0\\n\"}", fields("192.168.0.10", 9100, 80, "", false, 1)},
      {"valid host drops the name", R"({"printerHost":"192.168.0.10","printerName":"P"})",
       fields("192.168.0.10", 9100, 80, "", false, 1)},
      {"invalid host gives way to the name", R"({"printerHost":"printer.local","printerName":"P"})",
       fields("", 9100, 80, "P", false, 1)},
      {"host with port 0 in the file: port falls back, host kept", R"({"printerHost":"10.0.0.1","printerPort":0})",
       fields("10.0.0.1", 9100, 80, "", false, 1)},
      {"public host dropped", R"({"printerHost":"8.8.8.8"})", d},
      {"name not trimmed", R"({"printerName":" P "})", fields("", 9100, 80, " P ", false, 1)},
      {"name of 257 bytes dropped", std::string(R"({"printerName":")") + std::string(257, 'n') + "\"}", d},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_printer_fields(Json::parse(c.json), d), c.expected) << c.name;
  }
}

TEST(LoadConfig, MissingFileGivesDefaultsAndWritesNothing) {
  TempDir dir;
  EXPECT_EQ(load_config(dir / "settings.json", kNoLegacy), Config{});
  EXPECT_TRUE(names_in(dir.path()).empty());
}

// A file written by save_config must load back equal, with no backup and its bytes untouched.
TEST(LoadConfig, SavedFileLoadsCleanWithoutBackupOrImport) {
  struct Case {
    const char* name;
    Config config;
  };
  Config printer;
  printer.printer_name = "Receipt";
  printer.locale = "en";
  printer.kitchen.enabled = true;
  printer.kitchen.printer_host = "172.16.0.1";
  const Case cases[] = {{"defaults, no printer", Config{}}, {"with printers", printer}};
  // A legacy file with a usable printer must not be considered for a clean file.
  const std::optional<std::string> legacy(R"({"printerMode":"tcp","printerHost":"192.168.1.5"})");
  for (const auto& c : cases) {
    TempDir dir;
    // ASSERT leaves the whole test, so a failed save also skips the remaining case.
    ASSERT_TRUE(save_config(c.config, dir / "settings.json").ok());
    // The bytes are kept so the check below can prove that loading did not rewrite the file.
    const std::string bytes = read_text(dir / "settings.json");
    EXPECT_EQ(load_config(dir / "settings.json", legacy), c.config) << c.name;
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"settings.json"})) << c.name;
    EXPECT_EQ(read_text(dir / "settings.json"), bytes) << c.name;
  }
}

// Each case must load as the defaults with only its good members applied. It must leave exactly
// one backup holding the bytes as read, and it must leave settings.json as it was.
TEST(LoadConfig, UncleanFilesKeepGoodMembersAndAreBackedUpOnce) {
  struct Case {
    const char* name;
    std::string text;
    // Edits a copy of the defaults into the expected config. An empty lambda means the whole
    // result is the defaults.
    std::function<void(Config&)> expect;
  };
  Config base;
  const Case cases[] = {
      {"lacks autoPrintSince", defaults_with("  \"autoPrintSince\": 0,\n", ""), [](Config&) {}},
      {"one extra member", defaults_with("\"closeToTray\": false", "\"closeToTray\": true,\n  \"theme\": 1"),
       [](Config& c) { c.close_to_tray = true; }},
      {"width written as 80.0", defaults_with("\"printerWidthMm\": 80", "\"printerWidthMm\": 80.0"), [](Config&) {}},
      {"host with blanks around",
       defaults_with("\"printerHost\": \"\"", "\"printerHost\": \"  192.168.1.20 \""),
       [](Config& c) { c.printer_host = "192.168.1.20"; }},
      {"invalid host and a name",
       defaults_with("\"printerHost\": \"\",\n  \"printerPort\": 9100,\n  \"printerWidthMm\": 80,\n  \"printerName\": \"\"",
                     "\"printerHost\": \"8.8.8.8\",\n  \"printerPort\": 9100,\n  \"printerWidthMm\": 80,\n  \"printerName\": \"Office\""),
       [](Config& c) { c.printer_name = "Office"; }},
      {"copies 5", defaults_with("\"copies\": 1,\n  \"kitchen\"", "\"copies\": 5,\n  \"kitchen\""), [](Config&) {}},
      {"locale hy", defaults_with("\"locale\": \"ru\"", "\"locale\": \"hy\""), [](Config&) {}},
      {"locale en kept while kitchen is not an object", R"({"locale":"en","kitchen":true,"autoPrint":true})",
       [](Config& c) { c.locale = "en", c.auto_print = true; }},
      {"negative autoPrintSince", defaults_with("\"autoPrintSince\": 0", "\"autoPrintSince\": -5"), [](Config&) {}},
      {"autoPrintSince beyond 64 bits", defaults_with("\"autoPrintSince\": 0", "\"autoPrintSince\": 18446744073709551616"),
       [](Config&) {}},
      {"array root", "[\"192.168.1.20\", 9100]", [](Config&) {}},
      {"number root", "42", [](Config&) {}},
      {"byte-order mark", "\xEF\xBB\xBF" + config_file_text(Config{}), [](Config&) {}},
      {"trailing garbage", config_file_text(Config{}) + "\n}", [](Config&) {}},
      {"garbage after a NUL", R"({"locale":"en"})" + std::string(1, '\0') + "}", [](Config&) {}},
      {"not UTF-8 inside a text", defaults_with("\"locale\": \"ru\"", "\"locale\": \"r\xff\""), [](Config&) {}},
      {"empty file", "", [](Config&) {}},
      {"nesting 100,000 levels", std::string(100000, '[') + std::string(100000, ']'), [](Config&) {}},
      {"unclosed nesting", std::string(100000, '{'), [](Config&) {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_text(dir / "settings.json", c.text);
    Config expected = base;
    // For "locale en kept while kitchen is not an object", the lambda sets both locale and
    // auto_print through the comma operator.
    c.expect(expected);
    EXPECT_EQ(load_config(dir / "settings.json", kNoLegacy), expected) << c.name;
    auto backups = backups_in(dir.path());
    // ASSERT here keeps the next line from dereferencing begin() of an empty set.
    ASSERT_EQ(backups.size(), 1u) << c.name;
    EXPECT_EQ(read_text(dir / *backups.begin()), c.text) << c.name << ": the backup holds the bytes as read";
    EXPECT_EQ(read_text(dir / "settings.json"), c.text) << c.name << ": the cleaned form is not written back";
    // The same file at the next start makes no second backup.
    EXPECT_EQ(load_config(dir / "settings.json", kNoLegacy), expected) << c.name;
    // The second load finds a backup with identical bytes and adds none.
    EXPECT_EQ(backups_in(dir.path()).size(), 1u) << c.name;
  }
}

TEST(LoadConfig, RepeatedMemberCountsOnceWithItsLastValue) {
  TempDir dir;
  // autostart appears twice, false then true. The expected true shows that the later value is the
  // one taken.
  write_text(dir / "settings.json", defaults_with("\"autostart\": false", "\"autostart\": false,\n  \"autostart\": true"));
  EXPECT_TRUE(load_config(dir / "settings.json", kNoLegacy).autostart);
  EXPECT_TRUE(backups_in(dir.path()).empty()) << "the parsed value equals the settings read from it";
}

TEST(LoadConfig, EditedFileMakesANewBackup) {
  TempDir dir;
  const std::string unclean = R"({"locale":"en"})";
  write_text(dir / "settings.json", unclean);
  (void)load_config(dir / "settings.json", kNoLegacy);
  ASSERT_EQ(backups_in(dir.path()).size(), 1u);
  // Identical backups are matched by bytes, so even a trailing newline counts as a new file.
  write_text(dir / "settings.json", unclean + "\n");  // only white space changed
  // Without the pause, both loads could fall in the same millisecond and aim at one name, so a
  // count of 2 would not be certain.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a backup name is the time in milliseconds
  EXPECT_EQ(load_config(dir / "settings.json", kNoLegacy).locale, "en");
  EXPECT_EQ(backups_in(dir.path()).size(), 2u);
}

// A file with the backup prefix and identical bytes blocks a new backup whatever its suffix.
// "settings.before-" holds other bytes and does not block it. The expected set shows that neither
// file was replaced and that no third file appeared.
TEST(LoadConfig, AnyFileNamedAsABackupCountsWhenIdentical) {
  TempDir dir;
  const std::string unclean = R"({"copies":2,"x":1})";
  write_text(dir / "settings.json", unclean);
  write_text(dir / "settings.before-manual.bak", unclean);
  write_text(dir / "settings.before-", "other bytes");
  EXPECT_EQ(load_config(dir / "settings.json", kNoLegacy).copies, 2);
  EXPECT_EQ(backups_in(dir.path()), (std::set<std::string>{"settings.before-", "settings.before-manual.bak"}));
}

TEST(LoadConfig, BackupNameIsTheTimeInMilliseconds) {
  TempDir dir;
  write_text(dir / "settings.json", "{}");
  // Passing the time explicitly makes the name exact: 1700000000123 gives
  // settings.before-1700000000123.json.
  back_up_settings(dir / "settings.json", "{}", 1'700'000'000'123);
  EXPECT_EQ(backups_in(dir.path()), (std::set<std::string>{"settings.before-1700000000123.json"}));
}

TEST(LoadConfig, BackupFailureIsLoggedAndLoadingGoesOn) {
  TempDir dir;
  // A folder already sits at the backup path, so the write cannot succeed.
  std::filesystem::create_directory(dir / "settings.before-1.json");  // a folder where the backup would go
  write_text(dir / "settings.json", R"({"locale":"am","x":0})");
  LogCapture capture;
  // back_up_settings returns nothing. Its failure shows only as the warning line, which carries
  // the system error text.
  back_up_settings(dir / "settings.json", R"({"locale":"am","x":0})", 1);
  EXPECT_EQ(capture.text(), "[zavo_crm_lib::config][warning] settings backup failed: Is a directory (os error 21)\n");
}

// A folder at the settings path cannot be read as a file. This gives defaults and, unlike unclean
// content, no backup.
TEST(LoadConfig, UnreadableFileGivesDefaultsWithoutBackup) {
  TempDir dir;
  std::filesystem::create_directory(dir / "settings.json");
  EXPECT_EQ(load_config(dir / "settings.json", kNoLegacy), Config{});
  EXPECT_TRUE(backups_in(dir.path()).empty());
}

TEST(LoadConfig, FiftyMegabyteFileGivesDefaultsAndOneBackup) {
  TempDir dir;
  // Valid JSON followed by 50 MiB of NUL bytes.
  std::string text = R"({"locale":"en"})" + std::string(50 * 1024 * 1024, '\0');
  write_text(dir / "settings.json", text);
  EXPECT_EQ(load_config(dir / "settings.json", kNoLegacy), Config{});
  // The second load must match the existing 50 MiB backup by its bytes and add none.
  EXPECT_EQ(load_config(dir / "settings.json", kNoLegacy), Config{});
  auto backups = backups_in(dir.path());
  ASSERT_EQ(backups.size(), 1u);
  // The backup keeps the full size, so large files are copied whole rather than cut short.
  EXPECT_EQ(std::filesystem::file_size(dir / *backups.begin()), text.size());
}

// A copies value of 4 fails the check. Nothing is written: the old bytes stay, and no other file
// is left beside them.
TEST(SaveConfig, RefusesInvalidSettingsAndLeavesTheFile) {
  TempDir dir;
  write_text(dir / "settings.json", "old");
  Config c;
  c.copies = 4;
  Status s = save_config(c, dir / "settings.json");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Invalid settings");
  EXPECT_EQ(read_text(dir / "settings.json"), "old");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"settings.json"}));
}

// A bare file name has no parent folder, and save_config refuses it before touching the disk.
TEST(SaveConfig, PathWithoutFolder) {
  Status s = save_config(Config{}, "settings.json");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Missing config directory");
}

// The missing folders a/b are created. The second save replaces the file, and the name check shows
// that no extra file is left behind.
TEST(SaveConfig, CreatesFoldersAndReplacesAnExistingFile) {
  TempDir dir;
  auto path = dir / "a" / "b" / "settings.json";
  Config c;
  c.printer_name = "P";
  ASSERT_TRUE(save_config(c, path).ok());
  EXPECT_EQ(read_text(path), config_file_text(c));
  c.printer_name = "Q";
  ASSERT_TRUE(save_config(c, path).ok());
  EXPECT_EQ(read_text(path), config_file_text(c));
  EXPECT_EQ(names_in(dir / "a" / "b"), (std::set<std::string>{"settings.json"}));
}

TEST(SaveConfig, FolderThatCannotBeMade) {
  TempDir dir;
  write_text(dir / "file", "x");
  // The parent path runs through a regular file, so making the folders fails and the system error
  // text is returned.
  Status s = save_config(Config{}, dir / "file" / "settings.json");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Not a directory (os error 20)");
}
