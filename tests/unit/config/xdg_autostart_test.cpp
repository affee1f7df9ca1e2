/*
 * Tests the autostart entry for XDG desktops. desktop_exec_argument quotes and escapes a program
 * path for the Exec key, and autostart_entry_text builds the full desktop entry around it.
 * XdgAutostart writes that entry on enable, deletes it on disable and reports whether it exists.
 * Its folder comes from XDG_CONFIG_HOME or HOME, and for_this_program takes the program path from
 * /proc/self/exe.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/xdg_autostart.hpp"
#include "build_config.hpp"
#include "unit/records/test_files.hpp"

using namespace zavo_crm_lib;
using zavo_test::read_text;
using zavo_test::TempDir;
using zavo_test::write_text;

// The path is wrapped in double quotes. Percent signs are doubled; $, backquote and " get two
// backslashes, and a backslash becomes four. A newline and a tab become the two-character texts \n
// and \t. ; | & > pass through unchanged inside the quotes.
TEST(DesktopExec, QuotesThePathAsOneArgument) {
  struct Case {
    std::string path;
    std::string exec;
  };
  const Case cases[] = {
      {"/opt/zavo/zavo-crm", R"("/opt/zavo/zavo-crm")"},
      {"/home/a b/zavo crm", R"("/home/a b/zavo crm")"},
      {"/x/100%/%U", R"("/x/100%%/%%U")"},
      {"/x/$HOME/`id`", R"("/x/\\$HOME/\\`id\\`")"},
      {"/x/\"q\"", R"("/x/\\"q\\"")"},
      {"/x/back\\slash", R"("/x/back\\\\slash")"},
      {"/x/new\nline\ttab", R"("/x/new\nline\ttab")"},
      {"/x/a;b|c&d>e", R"("/x/a;b|c&d>e")"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.path), c.exec) << c.path;
}

TEST(DesktopExec, EntryText) {
  EXPECT_EQ(autostart_entry_text("/opt/zavo crm"),
            "[Desktop Entry]\nType=Application\nName=ZAVO CRM\nExec=\"/opt/zavo crm\"\nTerminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
}

// The order matters: off at first, then enable writes the exact entry text and a second enable
// still succeeds. Disable removes the file, and disabling when no entry exists is still a success.
TEST(XdgAutostart, SwitchOnOffAndAsk) {
  TempDir dir;
  XdgAutostart service(dir / "config" / "autostart" / "example.desktop", "/opt/zavo/zavo-crm");
  auto asked = service.is_enabled();
  ASSERT_TRUE(asked.ok());
  EXPECT_FALSE(*asked);
  ASSERT_TRUE(service.enable().ok());
  EXPECT_EQ(read_text(service.entry_path()), autostart_entry_text("/opt/zavo/zavo-crm"));
  EXPECT_TRUE(*service.is_enabled());
  ASSERT_TRUE(service.enable().ok()) << "switching on twice rewrites the entry";
  ASSERT_TRUE(service.disable().ok());
  EXPECT_FALSE(std::filesystem::exists(service.entry_path()));
  EXPECT_FALSE(*service.is_enabled());
  EXPECT_TRUE(service.disable().ok()) << "switching off when not registered";
}

TEST(XdgAutostart, FailuresAreTexts) {
  TempDir dir;
  write_text(dir / "file", "x");
  // The entry's folder lies under a regular file, so enable cannot create it.
  XdgAutostart service(dir / "file" / "autostart" / "example.desktop", "/opt/zavo/zavo-crm");
  Status s = service.enable();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Not a directory (os error 20)");
  EXPECT_FALSE(*service.is_enabled());
  std::filesystem::create_directories(dir / "cfg" / "autostart" / "example.desktop" / "inside");
  // A non-empty folder sits at the entry path, so removing it as a file fails with the system's
  // directory error.
  XdgAutostart blocked(dir / "cfg" / "autostart" / "example.desktop", "/opt/zavo/zavo-crm");
  Status off = blocked.disable();
  ASSERT_FALSE(off.ok());
  EXPECT_EQ(off.error(), "Is a directory (os error 21)");
}

// An absolute XDG_CONFIG_HOME is used as it is. If the variable is unset, empty or relative, the
// folder is HOME/.config/autostart instead.
TEST(XdgAutostart, ThisProgramsEntryFollowsTheEnvironment) {
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* home;
    std::string folder;
  };
  const Case cases[] = {
      {"/cfg", "/home/u", "/cfg/autostart"},
      {nullptr, "/home/u", "/home/u/.config/autostart"},
      {"", "/home/u", "/home/u/.config/autostart"},
      {"relative/cfg", "/home/u", "/home/u/.config/autostart"},
  };
  const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* saved_home = std::getenv("HOME");
  // The values are copied into strings because the pointers from getenv may be overwritten by the
  // setenv calls that follow.
  std::string keep_xdg = saved_xdg ? saved_xdg : "", keep_home = saved_home ? saved_home : "";
  for (const auto& c : cases) {
    if (c.xdg)
      ::setenv("XDG_CONFIG_HOME", c.xdg, 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", c.home, 1);
    EXPECT_EQ(xdg_autostart_folder(), std::filesystem::path(c.folder)) << (c.xdg ? c.xdg : "(unset)");
    EXPECT_EQ(XdgAutostart::for_this_program()->entry_path(),
              std::filesystem::path(c.folder) / (std::string(build::kAppIdentifier) + ".desktop"));
  }
  if (saved_xdg) ::setenv("XDG_CONFIG_HOME", keep_xdg.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
  if (saved_home) ::setenv("HOME", keep_home.c_str(), 1); else ::unsetenv("HOME");

  // With XDG_CONFIG_HOME pointing at a temporary folder, enable writes a real entry whose Exec
  // line is the quoted path of the running test binary.
  TempDir dir;
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  auto service = XdgAutostart::for_this_program();
  ASSERT_TRUE(service->enable().ok());
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_NE(read_text(service->entry_path()).find("Exec=" + desktop_exec_argument(self) + "\n"), std::string::npos);
  // Only XDG_CONFIG_HOME needs restoring here, because HOME was restored above and not changed
  // since.
  if (saved_xdg) ::setenv("XDG_CONFIG_HOME", keep_xdg.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
}
