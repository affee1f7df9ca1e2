/*
 * Tests the print journal, a map from job key to the millisecond it was printed. load_journal
 * reads the file strictly and never writes: it drops single bad keys but empties the whole journal
 * on any bad value or malformed text. prune_journal removes entries at least 48 hours old, then
 * trims to the newest 5,000 while keeping ties at the cut-off. journal_insert records a key,
 * prunes and saves, and keeps the key in memory when the save fails. journal_contains matches keys
 * byte for byte with no age check.
 */
#include <gtest/gtest.h>

#include "records/json_text.hpp"
#include "records/print_journal.hpp"
#include "unit/records/test_files.hpp"

using namespace zavo_crm_lib;
using zavo_test::read_text;
using zavo_test::TempDir;
using zavo_test::write_text;

namespace {
// A fixed "now" keeps every age exact; 172,800,000 ms below it is exactly 48 hours.
constexpr std::uint64_t kNow = 1'700'000'000'000;
using Entries = std::unordered_map<std::string, std::uint64_t>;
}  // namespace

// Keys of 1 to 120 bytes made of letters, digits and '-', '.', ':', '_' pass. An empty key, 121
// bytes, a blank, slash, plus, NUL byte or non-ASCII byte fails.
TEST(JobKey, FollowsTheByteRule) {
  struct Case {
    std::string key;
    bool valid;
  };
  const Case cases[] = {
      {"order-1.a:b_C9", true},
      {std::string(120, 'k'), true},
      {std::string(121, 'k'), false},
      {"", false},
      {"order 1", false},
      {"order/1", false},
      {"заказ", false},
      {std::string("a\0b", 3), false},
      {"a+b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_job_key(c.key), c.valid) << c.key;
}

TEST(JournalLoad, FileRules) {
  struct Case {
    const char* name;
    std::string text;
    Entries expected;
  };
  // t is one second before kNow, young enough that the 48-hour limit never drops it, so each case
  // exercises only the parser.
  const std::string t = std::to_string(kNow - 1000);
  // A bad key is only dropped, but a bad value, a non-object root, trailing bytes, a byte-order
  // mark, invalid UTF-8 or deep nesting empties everything. A repeated key whose first value is
  // bad also empties it, even when a later value is good, so values are checked as they are read,
  // before duplicates are merged.
  const Case cases[] = {
      {"clean", "{\"a\":" + t + ",\"b\":" + t + "}", {{"a", kNow - 1000}, {"b", kNow - 1000}}},
      {"white space around", " \r\n\t{\"a\":" + t + "}\n ", {{"a", kNow - 1000}}},
      {"empty object", "{}", {}},
      {"repeated key keeps its last value", "{\"a\":1,\"a\":" + t + "}", {{"a", kNow - 1000}}},
      {"a repeated key's bad first value empties it", "{\"a\":\"x\",\"a\":" + t + "}", {}},
      {"a repeated key's negative first value empties it", "{\"a\":-1,\"b\":" + t + ",\"a\":" + t + "}", {}},
      {"bad key dropped, others kept", "{\"" + std::string(121, 'k') + "\":" + t + ",\"ok\":" + t + "}", {{"ok", kNow - 1000}}},
      {"blank in key dropped", "{\"a b\":" + t + ",\"c\":" + t + "}", {{"c", kNow - 1000}}},
      {"a text value empties it", "{\"a\":" + t + ",\"b\":\"1\"}", {}},
      {"a negative value empties it", "{\"a\":" + t + ",\"b\":-1}", {}},
      {"a fraction empties it", "{\"a\":1.5}", {}},
      {"an exponent empties it", "{\"a\":1e3}", {}},
      {"null empties it", "{\"a\":null}", {}},
      {"beyond 64 bits empties it", "{\"a\":18446744073709551616}", {}},
      {"array root", "[1]", {}},
      {"trailing bytes", "{\"a\":" + t + "}x", {}},
      {"trailing bytes after a NUL", "{\"a\":" + t + "}" + std::string(1, '\0') + "x", {}},
      {"byte-order mark", "\xEF\xBB\xBF{\"a\":" + t + "}", {}},
      {"not UTF-8 in a key", "{\"\xff\":" + t + "}", {}},
      {"empty file", "", {}},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), {}},
      {"50 MB of blanks after the object", "{\"a\":" + t + "}" + std::string(50 * 1024 * 1024, '\n'), {{"a", kNow - 1000}}},
      {"a key of 50 MB is dropped", "{\"" + std::string(50 * 1024 * 1024, 'k') + "\":" + t + ",\"b\":" + t + "}",
       {{"b", kNow - 1000}}},
  };
  // The file must read back unchanged, so loading never repairs or rewrites a damaged journal.
  for (const auto& c : cases) {
    TempDir dir;
    write_text(dir / "print-journal.json", c.text);
    PrintJournal j = load_journal(dir / "print-journal.json", kNow);
    EXPECT_EQ(j.entries, c.expected) << c.name;
    EXPECT_EQ(read_text(dir / "print-journal.json"), c.text) << c.name << ": the loader must not write";
  }
}

// Called with the path only. The path is stored even though nothing was read, so a later insert
// knows where to save, and the load creates no file.
TEST(JournalLoad, MissingFileGivesAnEmptyJournalWithItsPath) {
  TempDir dir;
  PrintJournal j = load_journal(dir / "print-journal.json");
  EXPECT_TRUE(j.entries.empty());
  EXPECT_EQ(j.path, dir / "print-journal.json");
  EXPECT_FALSE(std::filesystem::exists(dir / "print-journal.json"));
}

TEST(JournalPrune, AgeLimit) {
  struct Case {
    const char* name;
    std::uint64_t at;
    bool stays;
  };
  // The cut is inclusive: an age of exactly 172,800,000 ms goes, 172,799,999 ms stays. A time
  // ahead of now has no age yet and stays; a time of 0 goes.
  const Case cases[] = {
      {"exactly 48 hours old", kNow - 172'800'000, false},
      {"one millisecond younger", kNow - 172'799'999, true},
      {"in the future", kNow + 1'000'000'000, true},
      {"at zero", 0, false},
  };
  for (const auto& c : cases) {
    PrintJournal j;
    j.entries = {{"k", c.at}};
    prune_journal(j, kNow);
    EXPECT_EQ(j.entries.count("k") == 1, c.stays) << c.name;
  }
  // An entry in the future ages only once the clock has passed it by 48 hours.
  PrintJournal j;
  // Entry at kNow+10: a prune at kNow+10+172,799,999 is 1 ms short of 48 hours, and one at
  // kNow+10+172,800,000 removes it.
  j.entries = {{"k", kNow + 10}};
  prune_journal(j, kNow + 10 + 172'799'999);
  EXPECT_EQ(j.entries.size(), 1u);
  prune_journal(j, kNow + 10 + 172'800'000);
  EXPECT_TRUE(j.entries.empty());
}

TEST(JournalPrune, CountLimitKeepsTiesAtTheCutOff) {
  struct Case {
    const char* name;
    std::size_t distinct;     // entries with distinct times, newest last
    std::size_t sharing;      // entries that all share the oldest time
    std::size_t remaining;
  };
  // Above 5,000 entries the oldest go, but every entry sharing the cut-off time stays. Take 4,995
  // newer entries and 10 sharing the oldest time: the 5,000th newest falls among the ten, so all
  // ten stay and 5,005 remain.
  const Case cases[] = {
      {"5,000 distinct", 5000, 0, 5000},
      {"5,001 distinct drops the oldest", 5001, 0, 5000},
      {"two oldest share a time and 4,999 are newer", 4999, 2, 5001},
      {"ten share the cut-off time", 4995, 10, 5005},
      {"6,000 distinct", 6000, 0, 5000},
  };
  for (const auto& c : cases) {
    PrintJournal j;
    // Every time lies between base and base+6,000, all well within 48 hours of kNow, so only the
    // count limit acts.
    const std::uint64_t base = kNow - 1'000'000;
    for (std::size_t i = 0; i < c.sharing; ++i) j.entries["s" + std::to_string(i)] = base;
    for (std::size_t i = 0; i < c.distinct; ++i) j.entries["d" + std::to_string(i)] = base + 1 + i;
    prune_journal(j, kNow);
    EXPECT_EQ(j.entries.size(), c.remaining) << c.name;
    // With no ties, d0 is the oldest and must go, while the newest distinct entry must stay.
    if (c.sharing == 0 && c.distinct > 5000) {
      EXPECT_EQ(j.entries.count("d0"), 0u) << c.name;
      EXPECT_EQ(j.entries.count("d" + std::to_string(c.distinct - 1)), 1u) << c.name;
    }
  }
}

TEST(JournalInsert, RecordsSavesAndReloads) {
  TempDir dir;
  PrintJournal j = load_journal(dir / "sub" / "print-journal.json", kNow);
  ASSERT_TRUE(journal_insert(j, "order-1", kNow).ok());
  ASSERT_TRUE(journal_insert(j, "order-2", kNow + 5).ok());
  // Reinserting order-1 replaces its time with the later one instead of adding a second entry.
  ASSERT_TRUE(journal_insert(j, "order-1", kNow + 10).ok());
  EXPECT_EQ(j.entries, (Entries{{"order-1", kNow + 10}, {"order-2", kNow + 5}}));

  const std::string text = read_text(dir / "sub" / "print-journal.json");
  // The folder "sub" did not exist, so the save creates it. The saved text has no blank or line
  // break, and no print-journal.tmp is left beside it.
  EXPECT_EQ(text.find_first_of(" \n\t\r"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(dir / "sub" / "print-journal.tmp"));
  PrintJournal again = load_journal(dir / "sub" / "print-journal.json", kNow + 20);
  EXPECT_EQ(again.entries, j.entries);
}

TEST(JournalInsert, PrunesOldEntriesButTheNewOneAlwaysStays) {
  TempDir dir;
  PrintJournal j;
  j.path = dir / "print-journal.json";
  // "old" is exactly 48 hours old and is pruned. The 5,000 future entries fill the count limit,
  // yet "new", older than all of them, is kept, giving 5,001.
  j.entries = {{"old", kNow - 172'800'000}};
  // After the clock went back, 5,000 entries lie in the future; the key just printed must still count.
  for (int i = 0; i < 5000; ++i) j.entries["n" + std::to_string(i)] = kNow + 1'000;
  ASSERT_TRUE(journal_insert(j, "new", kNow).ok());
  EXPECT_EQ(j.entries.count("old"), 0u);
  EXPECT_TRUE(journal_contains(j, "new"));
  EXPECT_EQ(j.entries.size(), 5001u);
}

TEST(JournalInsert, SaveFailureKeepsTheKeyInMemory) {
  TempDir dir;
  write_text(dir / "not-a-folder", "x");
  // The journal's parent is a regular file, so saving fails. Insert returns a non-empty error, but
  // the key is still recorded in memory.
  PrintJournal j = load_journal(dir / "not-a-folder" / "print-journal.json", kNow);
  Status s = journal_insert(j, "order-1", kNow);
  ASSERT_FALSE(s.ok());
  EXPECT_FALSE(s.error().empty());
  EXPECT_TRUE(journal_contains(j, "order-1"));
}

TEST(JournalContains, IgnoresAgeUntilTheNextPrune) {
  TempDir dir;
  write_text(dir / "print-journal.json", "{\"order-1\":" + std::to_string(kNow) + "}");
  PrintJournal j = load_journal(dir / "print-journal.json", kNow);
  // Much later, no insert yet: still present, byte for byte only.
  EXPECT_TRUE(journal_contains(j, "order-1"));
  EXPECT_FALSE(journal_contains(j, "ORDER-1"));
  // An insert 48 hours after order-1's time prunes it, which shows contains itself never checks
  // age.
  ASSERT_TRUE(journal_insert(j, "order-2", kNow + 172'800'000).ok());
  EXPECT_FALSE(journal_contains(j, "order-1"));
}

TEST(JournalFile, TextIsOneCompactObject) {
  PrintJournal j;
  j.entries = {{"a", 1}, {"b:c", 18446744073709551615ull}};
  auto parsed = parse_record_json(journal_file_text(j));
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)["b:c"].get<std::uint64_t>(), 18446744073709551615ull);
  PrintJournal empty;
  EXPECT_EQ(journal_file_text(empty), "{}");
}
