/*
 * Tests the import of printer settings from an earlier app's config.json. load_config takes the
 * settings path and the earlier file's text. When settings.json is missing or names no main
 * printer, the earlier text may supply host, port, name, raw, width and language, and a usable
 * import is written back in file form. read_legacy_settings and legacy_settings_folder locate that
 * file from the environment. The last test runs the whole start-up path with no earlier text
 * passed in.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>

#include "unit/config/config_print.hpp"
#include "config/config_json.hpp"
#include "config/legacy_import.hpp"
#include "config/settings_file.hpp"
#include "unit/records/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "unit/records/test_files.hpp"

using namespace zavo_crm_lib;
using zavo_test::LogCapture;
using zavo_test::names_in;
using zavo_test::read_text;
using zavo_test::ScopedEnv;
using zavo_test::TempDir;
using zavo_test::write_text;

namespace {

// Only the main-printer members and the language that the import may set. Its defaults equal a
// fresh Config's, so {} means nothing was imported.
struct Expected {
  std::string host;
  std::uint16_t port = 9100;
  std::string name;
  bool raw = false;
  std::uint16_t width = 80;
  std::string locale = "ru";
};

// Projects a loaded Config onto Expected, so the cases ignore kitchen, copies and the auto-print
// members.
Expected main_of(const Config& c) {
  return Expected{c.printer_host, c.printer_port, c.printer_name, c.printer_raw, c.printer_width_mm, c.locale};
}

// Equality and the stream operator below let EXPECT_EQ compare Expected values and print
// mismatches readably.
bool operator==(const Expected& a, const Expected& b) {
  return a.host == b.host && a.port == b.port && a.name == b.name && a.raw == b.raw && a.width == b.width &&
         a.locale == b.locale;
}

std::ostream& operator<<(std::ostream& o, const Expected& e) {
  return o << "{host=" << e.host << " port=" << e.port << " name=" << e.name << " raw=" << e.raw
           << " width=" << e.width << " locale=" << e.locale << "}";
}

}  // namespace

// No settings.json: each earlier file gives these main-printer members.
TEST(LegacyImport, EarlierFiles) {
  // saved tells whether settings.json must exist afterwards. It is false exactly where nothing is
  // imported, so an unusable earlier file, or one that only gives a language, never creates it.
  struct Case {
    const char* name;
    std::string legacy;
    Expected expected;
    bool saved;
  };
  // "tcp" needs a valid private host and takes only the host and port. "usb" needs a name, sets
  // raw and ignores the port. Any other mode, capitals included, acts as none: a valid host then
  // beats a name, and an invalid host falls back to the name. Hosts and names are trimmed of
  // blanks.
  const Case cases[] = {
      {"tcp with a private host and Armenian",
       R"({"printerMode":"tcp","printerHost":"192.168.1.40","printerPort":9101,"language":"hy"})",
       {"192.168.1.40", 9101, "", false, 80, "am"}, true},
      {"tcp with a public host and a name", R"({"printerMode":"tcp","printerHost":"8.8.8.8","printerName":"P"})",
       {}, false},
      {"tcp with a malformed host", R"({"printerMode":"tcp","printerHost":"printer.local","printerName":"P"})", {}, false},
      {"usb with a valid host and no name", R"({"printerMode":"usb","printerHost":"192.168.1.40"})", {}, false},
      {"usb with a name ignores the port",
       R"({"printerMode":"usb","printerName":" Receipt ","printerPort":9200,"printerWidthMm":58,"language":"en"})",
       {"", 9100, "Receipt", true, 58, "en"}, true},
      {"no mode, invalid host, a name", R"({"printerHost":"printer.local","printerName":"Receipt"})",
       {"", 9100, "Receipt", true, 80, "ru"}, true},
      {"no mode, valid host and a name", R"({"printerHost":" 10.0.0.9 ","printerName":"Receipt"})",
       {"10.0.0.9", 9100, "", false, 80, "ru"}, true},
      {"unknown mode acts as none", R"({"printerMode":"lan","printerHost":"10.0.0.9"})",
       {"10.0.0.9", 9100, "", false, 80, "ru"}, true},
      {"mode in capitals acts as none", R"({"printerMode":"TCP","printerName":"R"})", {"", 9100, "R", true, 80, "ru"},
       true},
      {"width 58.0", R"({"printerName":"R","printerWidthMm":58.0})", {"", 9100, "R", true, 80, "ru"}, true},
      {"width as the text 58", R"({"printerName":"R","printerWidthMm":"58"})", {"", 9100, "R", true, 80, "ru"}, true},
      {"port 0, tcp", R"({"printerMode":"tcp","printerHost":"10.0.0.9","printerPort":0,"printerName":"R"})", {}, false},
      {"port 0, no mode, takes the name", R"({"printerHost":"10.0.0.9","printerPort":0,"printerName":"R"})",
       {"", 9100, "R", true, 80, "ru"}, true},
      {"port 65536 falls back to 9100", R"({"printerHost":"10.0.0.9","printerPort":65536})",
       {"10.0.0.9", 9100, "", false, 80, "ru"}, true},
      {"language of three bytes", R"({"printerName":"R","language":"hye"})", {"", 9100, "R", true, 80, "ru"}, true},
      {"name too long", R"({"printerName":")" + std::string(257, 'n') + "\"}", {}, false},
      {"nothing usable", R"({"language":"en"})", {}, false},
      {"root not an object", R"(["tcp","10.0.0.9"])", {}, false},
      {"not JSON", "{printerName: R}", {}, false},
      {"byte-order mark", "\xEF\xBB\xBF{\"printerName\":\"R\"}", {}, false},
      {"trailing garbage", "{\"printerName\":\"R\"}x", {}, false},
      {"not UTF-8 inside a text", "{\"printerName\":\"R\xff\"}", {}, false},
      {"nesting 100,000 levels", "{\"printerName\":\"R\",\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
       {}, false},
      {"a name of 50 MB", "{\"printerName\":\"" + std::string(50 * 1024 * 1024, 'n') + "\"}", {}, false},
  };
  // A width of 58.0 or "58" and a port of 65536 fall back to their defaults. A port of 0 makes the
  // host unusable, so "tcp" gives nothing and no mode falls back to the name. "hy" becomes am,
  // while "hye" leaves ru. Bad JSON, a byte-order mark, trailing bytes, bad UTF-8, deep nesting, a
  // 257-byte name and a 50 MB text all import nothing.
  for (const auto& c : cases) {
    // Each case gets a fresh folder, so settings.json never exists beforehand.
    TempDir dir;
    Config loaded = load_config(dir / "settings.json", c.legacy);
    EXPECT_EQ(main_of(loaded), c.expected) << c.name;
    EXPECT_EQ(std::filesystem::exists(dir / "settings.json"), c.saved) << c.name;
    if (c.saved) {
      // The written text is exactly the file form of the loaded record.
      EXPECT_EQ(read_text(dir / "settings.json"), config_file_text(loaded)) << c.name;
      // The saved file is clean: the next start neither backs it up nor imports again.
      EXPECT_EQ(load_config(dir / "settings.json", std::nullopt), loaded) << c.name;
      // No backup or other file is left beside it.
      EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"settings.json"})) << c.name;
    }
  }
}

// A settings.json with an unknown member and no main printer is taken as damaged. Its valid
// members (locale, copies, autoPrint, kitchen) are kept and the earlier file fills the main
// printer. The earlier language hy yields to the kept en. The damaged text is backed up beside the
// rewritten file, and one info line is logged.
TEST(LegacyImport, DamagedSettingsKeepTheirLanguageAndOtherMembers) {
  TempDir dir;
  const std::string damaged = R"({"locale":"en","copies":2,"autoPrint":true,"kitchen":{"enabled":true},"extra":1})";
  write_text(dir / "settings.json", damaged);
  const std::string legacy = R"({"printerMode":"tcp","printerHost":"192.168.1.40","language":"hy"})";
  LogCapture capture;
  Config c = load_config(dir / "settings.json", legacy);
  EXPECT_EQ(c.printer_host, "192.168.1.40");
  EXPECT_EQ(c.locale, "en");
  EXPECT_EQ(c.copies, 2);
  EXPECT_TRUE(c.auto_print);
  EXPECT_TRUE(c.kitchen.enabled);
  EXPECT_EQ(read_text(dir / "settings.json"), config_file_text(c));
  EXPECT_EQ(names_in(dir.path()).size(), 2u) << "settings.json and the backup of the damaged file";
  EXPECT_EQ(capture.text(), "[zavo_crm_lib::config][info] printer settings imported from the Windows app before 1.0\n");
}

// A settings.json that names a main printer keeps it even with an unknown member, and the earlier
// host is not taken.
TEST(LegacyImport, NotConsideredWhileSettingsNameAMainPrinter) {
  TempDir dir;
  write_text(dir / "settings.json", R"({"printerName":"Mine","x":1})");
  Config c = load_config(dir / "settings.json", std::optional<std::string>(R"({"printerHost":"10.0.0.9"})"));
  EXPECT_EQ(c.printer_name, "Mine");
  EXPECT_EQ(c.printer_host, "");
}

// A regular file stands where the settings folder should be, so saving fails. The warning carries
// the OS error text, and the imported name is still returned for this run.
TEST(LegacyImport, SaveFailureIsLoggedAndTheImportServesThisRun) {
  TempDir dir;
  write_text(dir / "file", "x");
  LogCapture capture;
  Config c = load_config(dir / "file" / "settings.json", std::optional<std::string>(R"({"printerName":"R"})"));
  EXPECT_EQ(c.printer_name, "R");
  EXPECT_EQ(capture.text(),
            "[zavo_crm_lib::config][warning] legacy printer import not saved: Not a directory (os error 20)\n");
}

// The earlier file is <folder>/ZavoCRM/config.json and its text is returned unparsed; a folder
// without it gives nullopt.
TEST(LegacyImport, EarlierFileIsReadFromItsFolder) {
  TempDir folder;
  std::filesystem::create_directories(folder / "ZavoCRM");
  write_text(folder / "ZavoCRM" / "config.json", R"({"printerMode":"usb","printerName":"R"})");
  EXPECT_EQ(read_legacy_settings(folder.path()), std::optional<std::string>(R"({"printerMode":"usb","printerName":"R"})"));
  TempDir empty;
  EXPECT_EQ(read_legacy_settings(empty.path()), std::nullopt);
}

// Where the earlier file is looked for: APPDATA where the earlier app ran (or where a user sets it),
// else the XDG config folder, the place of Linux programs' settings.
TEST(LegacyImport, FolderFollowsTheEnvironment) {
  // nullptr leaves a variable unset, while "" sets it empty. APPDATA counts only when non-empty,
  // XDG_CONFIG_HOME only when absolute; otherwise HOME/.config is used.
  struct Case {
    const char* what;
    const char* appdata;
    const char* xdg_config_home;
    const char* home;
    const char* folder;
  };
  const Case cases[] = {
      {"APPDATA wins", "/win/roaming", "/xdg", "/home/u", "/win/roaming"},
      {"APPDATA empty counts as unset", "", "/xdg", "/home/u", "/xdg"},
      {"XDG_CONFIG_HOME", nullptr, "/xdg", "/home/u", "/xdg"},
      {"XDG_CONFIG_HOME unset", nullptr, nullptr, "/home/u", "/home/u/.config"},
      {"XDG_CONFIG_HOME empty", nullptr, "", "/home/u", "/home/u/.config"},
      {"XDG_CONFIG_HOME relative", nullptr, "conf", "/home/u", "/home/u/.config"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The three ScopedEnv objects live for one loop iteration only.
    ScopedEnv appdata("APPDATA", c.appdata), xdg("XDG_CONFIG_HOME", c.xdg_config_home), home("HOME", c.home);
    EXPECT_EQ(legacy_settings_folder(), std::filesystem::path(c.folder));
  }
}

// On Linux, where APPDATA is not set, the start finds the earlier file in the XDG config folder, and
// through APPDATA when it is set; the file is only read.
TEST(LegacyImport, StartImportsFromTheFolderOfThisMachine) {
  // Both runs place the earlier file under legacy. The APPDATA run points XDG_CONFIG_HOME at an
  // empty folder, so only APPDATA can lead to it.
  for (const bool through_appdata : {false, true}) {
    SCOPED_TRACE(through_appdata ? "APPDATA" : "XDG_CONFIG_HOME");
    TempDir legacy, other, data;
    std::filesystem::create_directories(legacy / "ZavoCRM");
    const std::string earlier = R"({"printerMode":"tcp","printerHost":"192.168.1.60","language":"hy"})";
    write_text(legacy / "ZavoCRM" / "config.json", earlier);
    ScopedEnv appdata("APPDATA", through_appdata ? legacy.path().c_str() : nullptr);
    ScopedEnv xdg("XDG_CONFIG_HOME", through_appdata ? other.path().c_str() : legacy.path().c_str());
    // Given only a path, load_config finds the earlier file itself from the environment.
    Config c = load_config(data / "settings.json");
    EXPECT_EQ(main_of(c), (Expected{"192.168.1.60", 9100, "", false, 80, "am"}));
    // A second read with no earlier text gives the same record, and the earlier file stays byte
    // for byte as written.
    EXPECT_EQ(load_config(data / "settings.json", std::nullopt), c) << "the import is saved";
    EXPECT_EQ(read_text(legacy / "ZavoCRM" / "config.json"), earlier);
  }
}
