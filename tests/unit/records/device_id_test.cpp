/*
 * Checks how load_device_id treats the device-id file and how new ids and clock readings look. A
 * file whose trimmed text is 32 hex digits keeps its id and is left untouched. Any other content
 * is replaced by a fresh id, written back with no line break. A place that cannot be written gives
 * a new id on each call. Each case gets its own TempDir, so no file carries over from one case to
 * the next.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "records/clock.hpp"
#include "records/device_id.hpp"
#include "unit/records/test_files.hpp"

using namespace zavo_crm_lib;
using zavo_test::read_text;
using zavo_test::TempDir;
using zavo_test::write_text;

namespace {
// A freshly made id is exactly 32 lower-case hex digits. Upper case, which a kept file may hold,
// fails this check, so it tells a new id apart from one that was read back.
bool is_new_id(const std::string& id) {
  if (id.size() != 32) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}
}  // namespace

TEST(DeviceId, FileContents) {
  struct Case {
    const char* name;
    std::string content;
    std::string kept;  // empty: a new id replaces it
  };
  const std::string lower = "0123456789abcdef0123456789abcdef";
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
  // Trimming takes Unicode white space too (U+00A0 and U+3000 in UTF-8) but never a blank inside
  // the digits. Upper case is kept as written. One byte that is not UTF-8 rejects the whole file.
  const Case cases[] = {
      {"exact", lower, lower},
      {"line break after", lower + "\n", lower},
      {"white space around, Unicode included", "\xc2\xa0 \t" + lower + "\r\n\xe3\x80\x80", lower},
      {"upper case kept", upper, upper},
      {"31 digits", lower.substr(1), ""},
      {"33 digits", lower + "0", ""},
      {"a letter g", "g" + lower.substr(1), ""},
      {"blank inside", lower.substr(0, 16) + " " + lower.substr(17), ""},
      {"empty", "", ""},
      {"not UTF-8", lower + "\xff", ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_text(dir / "device-id", c.content);
    std::string id = load_device_id(dir / "device-id");
    if (!c.kept.empty()) {
      EXPECT_EQ(id, c.kept) << c.name;
      EXPECT_EQ(read_text(dir / "device-id"), c.content) << c.name << ": a good file is left untouched";
    } else {
      EXPECT_TRUE(is_new_id(id)) << c.name << ": " << id;
      EXPECT_EQ(read_text(dir / "device-id"), id) << c.name << ": the new id is written without a line break";
    }
  }
}

TEST(DeviceId, MissingFileAndFolderAreMadeAndTheIdIsKept) {
  TempDir dir;
  auto path = dir / "a" / "b" / "device-id";
  std::string first = load_device_id(path);
  EXPECT_TRUE(is_new_id(first));
  EXPECT_EQ(load_device_id(path), first);
}

TEST(DeviceId, UnwritablePlaceGivesADifferentIdEachStart) {
  TempDir dir;
  write_text(dir / "file", "x");
  // The path's parent is a regular file, so neither the folder nor the file can be made. The id
  // can never persist, and each load makes another.
  auto path = dir / "file" / "device-id";
  std::string a = load_device_id(path);
  std::string b = load_device_id(path);
  EXPECT_TRUE(is_new_id(a));
  EXPECT_TRUE(is_new_id(b));
  EXPECT_NE(a, b);
}

TEST(DeviceId, NewIdsAreDistinct) {
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) ids.insert(new_device_id());
  // A set drops duplicates, so a size of 1,000 means none of the 1,000 ids collided.
  EXPECT_EQ(ids.size(), 1000u);
  for (const auto& id : ids) ASSERT_TRUE(is_new_id(id)) << id;
}

TEST(Clock, MillisecondsSinceTheEpochAndZeroBeforeIt) {
  using namespace std::chrono;
  struct Case {
    system_clock::time_point t;
    std::uint64_t ms;
  };
  // 1,700,000,000 s plus 123,999,999 ns gives 1,700,000,000,123 ms: the part below a millisecond
  // is cut, not rounded. The epoch itself and any instant before it give 0.
  const Case cases[] = {
      {system_clock::time_point(seconds(1'700'000'000) + nanoseconds(123'999'999)), 1'700'000'000'123},
      {system_clock::time_point(), 0},
      {system_clock::time_point(-hours(24 * 365)), 0},
      {system_clock::time_point(-milliseconds(1)), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(millis_since_epoch(c.t), c.ms);
  // This is only a lower bound on the real clock, since its exact value cannot be known in
  // advance.
  EXPECT_GT(now_ms(), 1'600'000'000'000u);
}
