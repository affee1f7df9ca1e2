/*
 * Tests the auto-print attempt log: at most thirty attempts, newest first, held in memory and
 * saved as a compact JSON array after each new attempt. record_attempt adds an entry unless one
 * with the same key, reason and detail is already held, trims the list to thirty and saves it; a
 * failed save only logs a warning. load_attempts accepts a file only if every entry in it is
 * valid, otherwise starts empty, and never writes. The tests also cover the reason names, the
 * AutoPrintNote reader, and the clamping and cleaning of texts and labels.
 */
#include <gtest/gtest.h>
#include "records/attempt_text.hpp"
#include "records/attempts.hpp"
#include "records/json_text.hpp"
#include "unit/records/log_capture.hpp"
#include "unit/records/test_files.hpp"

using namespace zavo_crm_lib;
using zavo_test::LogCapture;
using zavo_test::read_text;
using zavo_test::TempDir;
using zavo_test::write_text;

namespace {

// Every attempt built here has the fixed time 1000, so entries differ only in key, label, reason
// and detail.
Attempt make(std::string key, AttemptReason reason, std::string detail = "", std::string label = "") {
  return Attempt{1000, std::move(key), std::move(label), reason, std::move(detail)};
}

// Builds one file entry in the member order the writer uses, with an empty label and detail; the
// reason is given in its JSON form.
std::string entry(int at, const std::string& key, const std::string& reason = "printed") {
  return "{\"at\":" + std::to_string(at) + ",\"key\":\"" + key + "\",\"label\":\"\",\"reason\":\"" + reason +
         "\",\"detail\":\"\"}";
}

}  // namespace

// Each reason has a snake_case JSON name and a log name that matches the enumerator. Reading
// accepts only the JSON name, so the log form "Printed" is rejected, and the error lists every
// allowed name.
TEST(AttemptReason, NamesInBothForms) {
  struct Case {
    AttemptReason reason;
    const char* json;
    const char* log;
  };
  const Case cases[] = {
      {AttemptReason::Printed, "printed", "Printed"},
      {AttemptReason::Skipped, "skipped", "Skipped"},
      {AttemptReason::Failed, "failed", "Failed"},
      {AttemptReason::Off, "off", "Off"},
      {AttemptReason::NoPrinter, "no_printer", "NoPrinter"},
      {AttemptReason::Taken, "taken", "Taken"},
      {AttemptReason::BeforeSwitch, "before_switch", "BeforeSwitch"},
      {AttemptReason::AwaitingPayment, "awaiting_payment", "AwaitingPayment"},
      {AttemptReason::ServerError, "server_error", "ServerError"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(attempt_reason_json_name(c.reason), c.json);
    EXPECT_EQ(attempt_reason_log_name(c.reason), c.log);
    auto back = attempt_reason_from_value(Json(c.json));
    ASSERT_TRUE(back.ok()) << c.json;
    EXPECT_EQ(*back, c.reason);
  }
  auto bad = attempt_reason_from_value(Json("Printed"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(),
            "unknown variant `Printed`, expected one of `printed`, `skipped`, `failed`, `off`, `no_printer`, "
            "`taken`, `before_switch`, `awaiting_payment`, `server_error`");
}

// An attempt is dropped when any held entry, not only the newest, has the same key, reason and
// detail; the label plays no part. Trace: the second step differs from the first only in label and
// is dropped. The third differs in detail and is kept. The seventh repeats the first after four
// later entries and is still dropped. Each kept attempt goes to the front.
TEST(AttemptRecord, DuplicateRuleComparesKeyReasonAndDetail) {
  struct Step {
    Attempt attempt;
    bool recorded;
  };
  const Step steps[] = {
      {make("o1", AttemptReason::Failed, "Printer timed out"), true},
      {make("o1", AttemptReason::Failed, "Printer timed out", "other label"), false},
      {make("o1", AttemptReason::Failed, "Connection refused (os error 111)"), true},
      {make("o2", AttemptReason::Printed), true},
      {make("o2", AttemptReason::Skipped), true},
      {make("o2", AttemptReason::Skipped), false},
      {make("o1", AttemptReason::Failed, "Printer timed out"), false},  // not the newest, still counts
      {make("o3", AttemptReason::Taken, "x"), true},
  };
  TempDir dir;
  AttemptLog log = load_attempts(dir / "auto-print-attempts.json");
  std::size_t expected = 0;
  for (const auto& s : steps) {
    record_attempt(log, s.attempt);
    if (s.recorded) ++expected;
    ASSERT_EQ(log.entries.size(), expected) << s.attempt.key << " " << s.attempt.detail;
    if (s.recorded) {
      EXPECT_EQ(log.entries.front(), s.attempt);
    }
  }
  // Every kept attempt was saved, so loading the file gives back the in-memory list.
  EXPECT_EQ(load_attempts(log.path).entries, log.entries);
}

// Records 31 distinct attempts, so the oldest, k0, falls off, leaving k30 at the front and k1 at
// the back. The log path lies in a sub folder that does not exist yet, and the file is still saved
// there with no temporary file left behind.
TEST(AttemptRecord, KeepsThirtyNewestAndTheFileHoldsExactlyThose) {
  TempDir dir;
  AttemptLog log = load_attempts(dir / "sub" / "auto-print-attempts.json");
  for (int i = 0; i < 31; ++i) record_attempt(log, make("k" + std::to_string(i), AttemptReason::Printed));
  ASSERT_EQ(log.entries.size(), 30u);
  EXPECT_EQ(log.entries.front().key, "k30");
  EXPECT_EQ(log.entries.back().key, "k1");
  auto parsed = parse_record_json(read_text(log.path));
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->size(), 30u);
  EXPECT_FALSE(std::filesystem::exists(dir / "sub" / "auto-print-attempts.tmp"));
}

// The line gives the key, a blank, the label, a colon, the reason, a blank and the detail. An
// empty label therefore leaves " :", and an empty detail leaves a trailing blank.
TEST(AttemptRecord, LogLineKeepsBothSeparators) {
  LogCapture capture;
  TempDir dir;
  AttemptLog log = load_attempts(dir / "auto-print-attempts.json");
  record_attempt(log, make("o-7", AttemptReason::NoPrinter));
  record_attempt(log, make("o-8", AttemptReason::Failed, "Printer timed out", "#12"));
  EXPECT_EQ(capture.text(),
            "[zavo_crm_lib::attempts][info] auto-print o-7 : NoPrinter \n"
            "[zavo_crm_lib::attempts][info] auto-print o-8 #12: Failed Printer timed out\n");
}

// The log path runs through a regular file, so saving fails with error 20. The attempt still
// counts in memory, and the failure is logged only as a warning.
TEST(AttemptRecord, SaveFailureIsLoggedAndTheAttemptStaysInMemory) {
  LogCapture capture;
  TempDir dir;
  write_text(dir / "file", "x");
  AttemptLog log = load_attempts(dir / "file" / "auto-print-attempts.json");
  record_attempt(log, make("o1", AttemptReason::Printed));
  EXPECT_EQ(log.entries.size(), 1u);
  EXPECT_NE(capture.text().find("[zavo_crm_lib::attempts][warning] auto-print journal not saved: Not a directory (os error 20)"), std::string::npos) << capture.text();
}

// Members are written in the order at, key, label, reason, detail with no blanks, and quotes
// inside the detail are escaped.
TEST(AttemptFile, WrittenCompactInKeyOrder) {
  AttemptLog log;
  log.entries.push_back(Attempt{5, "k", "#1", AttemptReason::AwaitingPayment, "a \"b\""});
  EXPECT_EQ(attempts_file_text(log),
            "[{\"at\":5,\"key\":\"k\",\"label\":\"#1\",\"reason\":\"awaiting_payment\",\"detail\":\"a \\\"b\\\"\"}]");
}

// One invalid entry rejects the whole file: in the missing-detail case the valid first entry is
// not kept either. Objects may carry unknown members, even repeated ones, but a known member given
// twice is an error. An entry may also be an array of exactly five values. White space around the
// array is allowed, even 50 MB of it, but other trailing bytes, a NUL or a byte-order mark are
// not.
TEST(AttemptLoad, FileRules) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t count;
  };
  // Forty entries, of which only the first thirty in file order are kept.
  std::string forty = "[";
  for (int i = 0; i < 40; ++i) forty += (i ? "," : "") + entry(i, "k" + std::to_string(i));
  forty += "]";
  const Case cases[] = {
      {"two entries", "[" + entry(2, "a") + "," + entry(1, "b") + "]", 2},
      {"white space around", "\n [" + entry(2, "a") + "] \r\n\t", 1},
      {"forty entries keep the first thirty", forty, 30},
      {"array element", "[[7,\"k\",\"l\",\"taken\",\"d\"]]", 1},
      {"extra key ignored", "[{\"at\":1,\"key\":\"k\",\"label\":\"\",\"reason\":\"off\",\"detail\":\"\",\"x\":[1]}]", 1},
      {"missing detail", "[" + entry(2, "a") + ",{\"at\":1,\"key\":\"k\",\"label\":\"\",\"reason\":\"off\"}]", 0},
      {"unknown reason", "[" + entry(2, "a") + "," + entry(1, "b", "lost") + "]", 0},
      {"repeated key", "[{\"at\":1,\"at\":2,\"key\":\"k\",\"label\":\"\",\"reason\":\"off\",\"detail\":\"\"}]", 0},
      {"repeated detail", "[{\"at\":1,\"key\":\"k\",\"label\":\"\",\"reason\":\"off\",\"detail\":\"\",\"detail\":\"\"}]", 0},
      {"repeated ignored key", "[{\"at\":1,\"key\":\"k\",\"label\":\"\",\"reason\":\"off\",\"detail\":\"\",\"x\":1,\"x\":2}]", 1},
      {"repeated key inside an ignored member",
       "[{\"at\":1,\"key\":\"k\",\"label\":\"\",\"reason\":\"off\",\"detail\":\"\",\"x\":{\"at\":1,\"at\":2}}]", 1},
      {"negative time", "[" + entry(-1, "a") + "]", 0},
      {"array element of four", "[[7,\"k\",\"l\",\"taken\"]]", 0},
      {"array element of six", "[[7,\"k\",\"l\",\"taken\",\"d\",1]]", 0},
      {"object root", "{}", 0},
      {"trailing bytes", "[" + entry(2, "a") + "]]", 0},
      {"NUL after the array", "[" + entry(2, "a") + "]" + std::string(1, '\0'), 0},
      {"byte-order mark", "\xEF\xBB\xBF[" + entry(2, "a") + "]", 0},
      {"empty", "", 0},
      {"deep nesting", std::string(100000, '['), 0},
      {"not UTF-8 in a text", "[{\"at\":1,\"key\":\"k\",\"label\":\"\xff\",\"reason\":\"off\",\"detail\":\"\"}]", 0},
      {"50 MB of blanks after the array", "[" + entry(2, "a") + "]" + std::string(50 * 1024 * 1024, ' '), 1},
  };
  // Each case also checks that the loader leaves the file byte for byte as written, whether it
  // accepted the file or not.
  for (const auto& c : cases) {
    TempDir dir;
    write_text(dir / "auto-print-attempts.json", c.text);
    AttemptLog log = load_attempts(dir / "auto-print-attempts.json");
    EXPECT_EQ(log.entries.size(), c.count) << c.name;
    EXPECT_EQ(read_text(dir / "auto-print-attempts.json"), c.text) << c.name << ": the loader must not write";
  }
}

// The file lists k0 to k39 with the oldest first. The loader keeps file order, so k0 ends up at
// the front even though its time is the oldest.
TEST(AttemptLoad, FortyEntriesKeepFileOrderAndAreRewrittenOnlyByTheNextAttempt) {
  TempDir dir;
  std::string text = "[";
  for (int i = 0; i < 40; ++i) text += (i ? "," : "") + entry(i, "k" + std::to_string(i));  // oldest first
  text += "]";
  write_text(dir / "auto-print-attempts.json", text);
  AttemptLog log = load_attempts(dir / "auto-print-attempts.json");
  ASSERT_EQ(log.entries.size(), 30u);
  EXPECT_EQ(log.entries.front().key, "k0");
  EXPECT_EQ(log.entries.back().key, "k29");
  // Not re-checked against the duplicate rule at load, but a new attempt is.
  record_attempt(log, make("k5", AttemptReason::Printed));
  // k5 with reason printed and an empty label and detail is already held, so nothing is added and
  // the file keeps the text the test wrote.
  EXPECT_EQ(log.entries.size(), 30u);
  EXPECT_EQ(read_text(dir / "auto-print-attempts.json"), text);
  // A new key is kept and the last held entry drops off. The save then rewrites the file with the
  // new entry at the front.
  record_attempt(log, make("new", AttemptReason::Printed));
  EXPECT_EQ(load_attempts(log.path).entries.size(), 30u);
  EXPECT_EQ(load_attempts(log.path).entries.front().key, "new");
}

// The unknown reason "lost" makes the load start empty, and the next attempt overwrites the bad
// file with only its own entry.
TEST(AttemptLoad, BadFileIsReplacedByTheNextAttempt) {
  TempDir dir;
  write_text(dir / "auto-print-attempts.json", "[" + entry(1, "a", "lost") + "]");
  AttemptLog log = load_attempts(dir / "auto-print-attempts.json");
  ASSERT_TRUE(log.entries.empty());
  record_attempt(log, make("b", AttemptReason::Off));
  AttemptLog again = load_attempts(dir / "auto-print-attempts.json");
  ASSERT_EQ(again.entries.size(), 1u);
  EXPECT_EQ(again.entries.front().key, "b");
}

// Once the store is poisoned, record_auto_print_attempt drops the attempt instead of recording it.
// Only k1 is held, and k2 reaches neither memory nor the file. The time stamp here comes from the
// clock rather than a fixed value.
TEST(AttemptStore, PoisonedLockDropsTheAttempt) {
  TempDir dir;
  PoisonMutex<AttemptLog> store(load_attempts(dir / "auto-print-attempts.json"));
  record_auto_print_attempt(store, "k1", "#1", AttemptReason::Taken, "");
  store.poison();
  record_auto_print_attempt(store, "k2", "", AttemptReason::Taken, "");
  auto g = store.lock();
  ASSERT_EQ(g->entries.size(), 1u);
  EXPECT_EQ(g->entries.front().key, "k1");
  EXPECT_GT(g->entries.front().at, 1'600'000'000'000u);
  EXPECT_FALSE(std::filesystem::exists(dir / "auto-print-attempts.json") &&
               read_text(dir / "auto-print-attempts.json").find("k2") != std::string::npos);
}

// A note is either an object or an array. The object has required key and reason and optional
// label and detail, which may be null. The array has exactly four values in the order key, label,
// reason, detail. Unknown fields, wrong types and other lengths are rejected with the texts
// listed.
TEST(AutoPrintNoteReader, Cases) {
  struct Case {
    const char* json;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {R"({"key":"k","reason":"taken"})", ""},
      {R"({"key":"k","reason":"taken","label":null,"detail":null})", ""},
      {R"({"key":"k","reason":"taken","label":"#1","detail":"d"})", ""},
      {R"(["k","#1","taken",null])", ""},
      {R"({"reason":"taken"})", "missing field `key`"},
      {R"({"key":"k"})", "missing field `reason`"},
      {R"({"key":"k","reason":"taken","extra":1})",
       "unknown field `extra`, expected one of `key`, `label`, `reason`, `detail`"},
      {R"({"key":5,"reason":"taken"})", "invalid type: integer `5`, expected a string"},
      {R"({"key":"k","reason":"taken","label":{}})", "invalid type: map, expected a string"},
      {R"({"key":null,"reason":"taken"})", "invalid type: null, expected a string"},
      {R"(["k","#1","taken"])", "invalid length 3, expected struct AutoPrintNote with 4 elements"},
      {R"(["k","#1","taken",null,1])", "invalid length 5, expected fewer elements in array"},
      {R"("k")", "invalid type: string \"k\", expected struct AutoPrintNote"},
  };
  for (const auto& c : cases) {
    auto r = auto_print_note_from_value(Json::parse(c.json));
    if (*c.error) {
      ASSERT_FALSE(r.ok()) << c.json;
      EXPECT_EQ(r.error(), c.error) << c.json;
    } else {
      EXPECT_TRUE(r.ok()) << c.json << ": " << (r.ok() ? "" : r.error());
    }
  }
  // In the array form each position maps to a field, so the fourth value fills detail.
  auto full = auto_print_note_from_value(Json::parse(R"(["k","#1","taken","d"])"));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->key, "k");
  EXPECT_EQ(full->label, std::optional<std::string>("#1"));
  EXPECT_EQ(full->reason, "taken");
  EXPECT_EQ(full->detail, std::optional<std::string>("d"));
}

// Controls and blanks at the ends are removed, and a single control inside becomes one blank. The
// cut keeps 160 characters, counted as characters rather than bytes, before the ends are trimmed.
// So 200 two-byte letters become 160, and 10 blanks plus 190 letters are cut to 10 blanks plus 150
// letters, then trimmed to 150 letters.
TEST(ClampText, Cases) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const std::string two_hundred = std::string(10, ' ') + std::string(190, 'x');
  auto zhe = [](int n) {  // n times the two-byte letter U+0436
    std::string s;
    for (int i = 0; i < n; ++i) s += "\xd0\xb6";
    return s;
  };
  const Case cases[] = {
      {"plain", "Printer timed out", "Printer timed out"},
      {"only controls and blanks", "\x01\t\n \x7f\xc2\x85\xc2\x9f", ""},
      {"tab inside becomes one blank", "a\tb", "a b"},
      {"line feed and DEL inside", "a\nb\x7f" "c", "a b c"},
      {"C1 control inside", "a\xc2\x80" "b", "a b"},
      {"no-break space trimmed at the ends, kept inside", "\xc2\xa0" "a\xc2\xa0" "b\xe3\x80\x80", "a\xc2\xa0" "b"},
      {"ten leading blanks use up the limit", two_hundred, std::string(150, 'x')},
      {"cut counts characters, not bytes", zhe(200), zhe(160)},
      {"other white space at the ends", "\xe2\x80\xa8 x \xe2\x81\x9f", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(clamp_text(c.in), c.out) << c.name;
}

// Blanks, '_' and '!' are dropped while letters, digits, '#' and '-' stay, and the result is then
// cut to the limit. With limit 2, the leading non-ASCII text is dropped before the cut, so "ab"
// remains. A limit of zero or an empty input gives an empty label.
TEST(CleanLabel, Cases) {
  struct Case {
    std::string in;
    std::size_t limit;
    std::string out;
  };
  const Case cases[] = {
      {"\xd0\x97\xd0\xb0\xd0\xba\xd0\xb0\xd0\xb7 #12", 16, "#12"},
      {"abcdefghijklmnopqrst", 16, "abcdefghijklmnop"},
      {"A-1 b_2 #3!", 16, "A-1b2#3"},
      {"abc", 0, ""},
      {"\xc3\xa9\xc3\xa9\xc3\xa9" "abc", 2, "ab"},
      {"", 16, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_label(c.in, c.limit), c.out) << c.in;
}
