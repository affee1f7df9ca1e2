// Where the page channel module is written and what else its folder may hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "shell/page_channel_module.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using zavo_crm_lib::shell::install_page_channel_module;

namespace {

// Gathers only the direct entries' file names, so nested content shows up as its top folder's name
// and directory order does not matter.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// Makes any missing parent folders first, so files can be dropped into subfolders that do not
// exist yet; the text only keeps the file from being empty.
void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "not this build's";
}

}  // namespace

TEST(PageChannelModule, TheFolderHoldsOnlyThisBuildsModule) {
  zavo_test::TempDir dir;
  const fs::path base = dir / "page-channel";
  // The result is a folder inside base, not base itself, which the checks on names_in(base) and
  // parent_path rely on.
  auto first = install_page_channel_module({base});
  ASSERT_TRUE(first.ok()) << first.error();
  // Whatever comes into the folder, or beside it, is gone at the next start.
  touch(*first / "stray.so");
  touch(*first / "nested" / "other.so");
  touch(base / "0123456789abcdef0123456789abcdef" / "libzavo-page-channel.so");
  touch(base / "stray.so");
  auto again = install_page_channel_module({base});
  ASSERT_TRUE(again.ok()) << again.error();
  // A second install for the same build lands in the same folder rather than a new one.
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(names_in(*again), std::set<std::string>{"libzavo-page-channel.so"});
  EXPECT_EQ(names_in(base), std::set<std::string>{first->filename().string()});
  EXPECT_GT(fs::file_size(*again / "libzavo-page-channel.so"), 1000u);
}

TEST(PageChannelModule, AFolderThatCannotBeMadeGivesWayToTheNextPlace) {
  zavo_test::TempDir dir;
  // Creating any folder under this file fails, so the first candidate can never be made.
  touch(dir / "data");  // a file where the folder should be made
  const fs::path blocked = dir / "data" / "page-channel";
  const fs::path runtime = dir / "runtime" / "page-channel";
  auto folder = install_page_channel_module({blocked, runtime});
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(folder->parent_path(), runtime);
  EXPECT_TRUE(fs::exists(*folder / "libzavo-page-channel.so"));

  // Both candidates sit under the file, so the install fails and its error must name every place
  // it tried.
  auto nowhere = install_page_channel_module({blocked, dir / "data" / "other"});
  ASSERT_FALSE(nowhere.ok());
  EXPECT_NE(nowhere.error().find(blocked.string()), std::string::npos) << nowhere.error();
  EXPECT_NE(nowhere.error().find((dir / "data" / "other").string()), std::string::npos) << nowhere.error();
}
