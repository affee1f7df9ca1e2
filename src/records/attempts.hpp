// The auto-print attempts list: what became of auto-print requests on this device (printed, skipped,
// failed, ... and the page's own reasons), at most 30, newest first, stored in
// auto-print-attempts.json as one compact JSON array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_read.hpp"
#include "common/poison_mutex.hpp"
#include "common/result.hpp"

namespace zavo_crm_lib {

inline constexpr std::size_t kMaxAttempts = 30;

enum class AttemptReason {
  Printed,
  Skipped,
  Failed,
  Off,
  NoPrinter,
  Taken,
  BeforeSwitch,
  AwaitingPayment,
  ServerError,
};

// "printed", "skipped", ..., "server_error": the name in the file and in command replies.
std::string_view attempt_reason_json_name(AttemptReason reason);
// "Printed", "Skipped", ..., "ServerError": the name in the log line of a new attempt.
std::string_view attempt_reason_log_name(AttemptReason reason);
// One of the nine JSON names exactly (case matters); otherwise the reader's "unknown variant" text.
Result<AttemptReason> attempt_reason_from_value(const Json& value);

struct Attempt {
  std::uint64_t at = 0;
  std::string key;
  std::string label;
  AttemptReason reason = AttemptReason::Printed;
  std::string detail;

  bool operator==(const Attempt&) const = default;
};

struct AttemptLog {
  std::filesystem::path path;
  std::deque<Attempt> entries;  // newest first, at most 30
};

// The page's note on why an order was not auto-printed; `reason` stays text (the command maps it).
struct AutoPrintNote {
  std::string key;
  std::optional<std::string> label;
  std::string reason;
  std::optional<std::string> detail;
};

// Reads an AutoPrintNote strictly: an object of the four keys (`key` and `reason` required, `label`
// and `detail` a text or null) or an array of exactly four values; the JSON reader's texts.
Result<AutoPrintNote> auto_print_note_from_value(const Json& value);

// An attempt as JSON, keys in the order at, key, label, reason, detail.
OrderedJson attempt_to_json(const Attempt& attempt);
// Reads one stored attempt: all five keys (others ignored, a repeated key refused) or an array of
// exactly five values.
Result<Attempt> attempt_from_value(const Json& value);
// The file form: a compact JSON array, newest first.
std::string attempts_file_text(const AttemptLog& log);

// Reads the list; a missing, unreadable or malformed file (one bad element included) gives an empty
// list. Keeps the first 30 entries in file order. Never fails and never writes.
AttemptLog load_attempts(const std::filesystem::path& path);

// A copy of the entries, newest first.
std::vector<Attempt> attempts_snapshot(const AttemptLog& log);
// The attempts as a JSON array of attempt objects, newest first.
OrderedJson attempts_to_json(const std::vector<Attempt>& attempts);

// Adds an attempt unless one with the same key, reason and detail is stored, logs it and saves the
// file. A save failure is logged and otherwise ignored; the attempt stays in memory.
void record_attempt(AttemptLog& log, Attempt attempt);

// The writers' entry point: stamps the time and records the attempt under the store's lock. A
// poisoned lock drops the attempt silently. Never fails.
void record_auto_print_attempt(PoisonMutex<AttemptLog>& store, std::string key, std::string label,
                               AttemptReason reason, std::string detail);

}  // namespace zavo_crm_lib
