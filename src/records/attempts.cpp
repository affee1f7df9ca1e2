/*
 * Converts auto-print attempts between memory and JSON and keeps the bounded journal.
 * load_attempts reads the file once. record_attempt puts a new entry at the front, trims the list
 * to kMaxAttempts and rewrites the whole file through write_file_atomically.
 * record_auto_print_attempt is the locked entry point that stamps the time. The kReasons table
 * supplies both names of a reason and is used to read a reason back. The readers accept an attempt
 * or a note either as an object or as a positional array, and report failures with the JSON
 * reader's message texts.
 */
#include "records/attempts.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "common/logging.hpp"
#include "records/atomic_write.hpp"
#include "records/clock.hpp"
#include "records/file_io.hpp"
#include "records/json_text.hpp"
#include "records/reader_texts.hpp"

namespace zavo_crm_lib {

namespace {

struct ReasonNames {
  AttemptReason reason;
  std::string_view json;
  std::string_view log;
};

// Rows must follow the enum's declaration order, because names_of indexes this table by the enum's
// numeric value; a new reason needs a row here, a name in kNames and a larger array size in both.
constexpr std::array<ReasonNames, 9> kReasons{{
    {AttemptReason::Printed, "printed", "Printed"},
    {AttemptReason::Skipped, "skipped", "Skipped"},
    {AttemptReason::Failed, "failed", "Failed"},
    {AttemptReason::Off, "off", "Off"},
    {AttemptReason::NoPrinter, "no_printer", "NoPrinter"},
    {AttemptReason::Taken, "taken", "Taken"},
    {AttemptReason::BeforeSwitch, "before_switch", "BeforeSwitch"},
    {AttemptReason::AwaitingPayment, "awaiting_payment", "AwaitingPayment"},
    {AttemptReason::ServerError, "server_error", "ServerError"},
}};

const ReasonNames& names_of(AttemptReason reason) { return kReasons[static_cast<std::size_t>(reason)]; }

Result<std::optional<std::string>> read_optional_string(const Json& v) {
  // Null gives an empty optional; any other value that is not text fails through read_string.
  if (v.is_null()) return std::optional<std::string>();
  auto s = read_string(v);
  if (!s.ok()) return err(s.error());
  return std::optional<std::string>(std::move(*s));
}

constexpr const char* kAttemptStruct = "struct Attempt";
constexpr const char* kNoteStruct = "struct AutoPrintNote";

}  // namespace

std::string_view attempt_reason_json_name(AttemptReason reason) { return names_of(reason).json; }
std::string_view attempt_reason_log_name(AttemptReason reason) { return names_of(reason).log; }

Result<AttemptReason> attempt_reason_from_value(const Json& value) {
  if (!value.is_string()) return err(invalid_type(value, "enum AttemptReason"));
  const auto& name = value.get_ref<const std::string&>();
  for (const auto& r : kReasons)
    if (r.json == name) return r.reason;
  // The same names in the same order as the json column of kReasons, kept here only for the error
  // text.
  static constexpr std::array<std::string_view, 9> kNames{
      "printed", "skipped", "failed", "off", "no_printer", "taken", "before_switch", "awaiting_payment", "server_error"};
  return err(unknown_variant_text(name, kNames));
}

Result<AutoPrintNote> auto_print_note_from_value(const Json& value) {
  AutoPrintNote note;
  if (value.is_array()) {
    // The two lengths get different texts: a 5-element array reports "fewer elements in array",
    // while a 3-element array reports length 3 where "struct AutoPrintNote with 4 elements" was
    // expected.
    if (value.size() > 4) return err(invalid_length_text(value.size(), "fewer elements in array"));
    if (value.size() < 4) return err(invalid_length_text(value.size(), "struct AutoPrintNote with 4 elements"));
    auto key = read_string(value[0]);
    if (!key.ok()) return err(key.error());
    auto label = read_optional_string(value[1]);
    if (!label.ok()) return err(label.error());
    auto reason = read_string(value[2]);
    if (!reason.ok()) return err(reason.error());
    auto detail = read_optional_string(value[3]);
    if (!detail.ok()) return err(detail.error());
    return AutoPrintNote{std::move(*key), std::move(*label), std::move(*reason), std::move(*detail)};
  }
  if (!value.is_object()) return err(invalid_type(value, kNoteStruct));
  bool has_key = false, has_reason = false;
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string& k = it.key();
    // Unknown keys are refused below, unlike in attempt_from_value, which ignores them.
    if (k == "key" || k == "reason") {
      auto s = read_string(it.value());
      if (!s.ok()) return err(s.error());
      (k == "key" ? note.key : note.reason) = std::move(*s);
      (k == "key" ? has_key : has_reason) = true;
    } else if (k == "label" || k == "detail") {
      auto s = read_optional_string(it.value());
      if (!s.ok()) return err(s.error());
      (k == "label" ? note.label : note.detail) = std::move(*s);
    } else {
      static constexpr std::array<std::string_view, 4> kNoteKeys{"key", "label", "reason", "detail"};
      return err(unknown_field_text(k, kNoteKeys));
    }
  }
  // label and detail may be absent and then stay empty optionals; only key and reason must appear.
  if (!has_key) return err(missing_field_text("key"));
  if (!has_reason) return err(missing_field_text("reason"));
  return note;
}

OrderedJson attempt_to_json(const Attempt& a) {
  OrderedJson j = OrderedJson::object();
  j["at"] = a.at;
  j["key"] = a.key;
  j["label"] = a.label;
  // The reason is stored by its JSON name, e.g. "reason":"no_printer", which
  // attempt_reason_from_value reads back.
  j["reason"] = std::string(attempt_reason_json_name(a.reason));
  j["detail"] = a.detail;
  return j;
}

Result<Attempt> attempt_from_value(const Json& value) {
  const Json* at = nullptr;
  const Json* key = nullptr;
  const Json* label = nullptr;
  const Json* reason = nullptr;
  const Json* detail = nullptr;
  if (value.is_array()) {
    if (value.size() > 5) return err(invalid_length_text(value.size(), "fewer elements in array"));
    if (value.size() < 5) return err(invalid_length_text(value.size(), "struct Attempt with 5 elements"));
    // In array form the positions follow the object's key order: at, key, label, reason, detail.
    at = &value[0], key = &value[1], label = &value[2], reason = &value[3], detail = &value[4];
  } else if (value.is_object()) {
    // Other keys are ignored; a repeated one of these five is refused when the file is parsed.
    auto find = [&](const char* name) -> const Json* {
      auto it = value.find(name);
      return it == value.end() ? nullptr : &*it;
    };
    at = find("at"), key = find("key"), label = find("label"), reason = find("reason"), detail = find("detail");
    // Missing keys are checked in this order, so an object that lacks both key and detail reports
    // key.
    for (auto [name, member] : {std::pair{"at", at}, std::pair{"key", key}, std::pair{"label", label},
                                std::pair{"reason", reason}, std::pair{"detail", detail}})
      if (!member) return err(missing_field_text(name));
  } else {
    return err(invalid_type(value, kAttemptStruct));
  }
  // Values are read in key order and the first failure is returned; at must pass read_u64, and
  // label and detail must be text, since null is refused here, unlike in AutoPrintNote.
  auto at_v = read_u64(*at);
  if (!at_v.ok()) return err(at_v.error());
  auto key_v = read_string(*key);
  if (!key_v.ok()) return err(key_v.error());
  auto label_v = read_string(*label);
  if (!label_v.ok()) return err(label_v.error());
  auto reason_v = attempt_reason_from_value(*reason);
  if (!reason_v.ok()) return err(reason_v.error());
  auto detail_v = read_string(*detail);
  if (!detail_v.ok()) return err(detail_v.error());
  return Attempt{*at_v, std::move(*key_v), std::move(*label_v), *reason_v, std::move(*detail_v)};
}

OrderedJson attempts_to_json(const std::vector<Attempt>& attempts) {
  OrderedJson list = OrderedJson::array();
  for (const auto& a : attempts) list.push_back(attempt_to_json(a));
  return list;
}

std::string attempts_file_text(const AttemptLog& log) {
  OrderedJson list = OrderedJson::array();
  for (const auto& a : log.entries) list.push_back(attempt_to_json(a));
  // Compact output (indent -1), non-ASCII left unescaped, and invalid UTF-8 inside a text replaced
  // rather than raising an exception, so producing the text cannot fail.
  return list.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

AttemptLog load_attempts(const std::filesystem::path& path) {
  AttemptLog log;
  log.path = path;
  auto bytes = read_file_bytes(path);
  // A missing or unreadable file gives an empty list that still carries the path, so the next
  // record_attempt creates the file.
  if (!bytes.ok()) return log;
  // An element's own keys may not be given twice; keys that the reader ignores, and whatever lies
  // inside them, may.
  const RepeatedKeyCheck own_keys_once = [](std::size_t depth, const std::string& key, const Json&) -> Status {
    static constexpr std::array<std::string_view, 5> kOwn{"at", "key", "label", "reason", "detail"};
    const bool element = depth == 2;  // an object directly inside the root array
    if (element && std::find(kOwn.begin(), kOwn.end(), key) != kOwn.end()) return err(duplicate_field_text(key));
    return {};
  };
  auto parsed = parse_record_json(*bytes, own_keys_once);
  // A file that parses but whose root is not an array also counts as empty.
  if (!parsed.ok() || !parsed->is_array()) return log;
  std::deque<Attempt> entries;
  for (const auto& element : *parsed) {
    auto attempt = attempt_from_value(element);
    if (!attempt.ok()) return log;  // one bad element: the whole file counts as empty
    // Entries past the 30th are dropped only after they are read, so a malformed 31st element
    // still empties the whole list.
    if (entries.size() < kMaxAttempts) entries.push_back(std::move(*attempt));
  }
  log.entries = std::move(entries);
  return log;
}

std::vector<Attempt> attempts_snapshot(const AttemptLog& log) {
  return std::vector<Attempt>(log.entries.begin(), log.entries.end());
}

void record_attempt(AttemptLog& log, Attempt attempt) {
  // A duplicate is judged on key, reason and detail only: a second "failed" attempt with the same
  // detail for the same key is dropped before it is logged or saved, even with a new time or
  // label.
  for (const auto& stored : log.entries)
    if (stored.key == attempt.key && stored.reason == attempt.reason && stored.detail == attempt.detail) return;

  auto out = logger("zavo_crm_lib::attempts");
  out->info("auto-print {} {}: {} {}", attempt.key, attempt.label, attempt_reason_log_name(attempt.reason),
            attempt.detail);

  // With 30 entries already stored, a new one makes 31 and the oldest is popped from the back.
  log.entries.push_front(std::move(attempt));
  while (log.entries.size() > kMaxAttempts) log.entries.pop_back();

  // The whole list is rewritten on every new attempt, and the folder is created first because
  // write_file_atomically expects it to exist; a bare file name skips folder creation.
  Status saved;
  if (log.path.has_parent_path()) saved = create_folders(log.path.parent_path());
  if (saved.ok()) saved = write_file_atomically(log.path, attempts_file_text(log));
  if (!saved.ok()) out->warn("auto-print journal not saved: {}", saved.error());
}

void record_auto_print_attempt(PoisonMutex<AttemptLog>& store, std::string key, std::string label,
                               AttemptReason reason, std::string detail) {
  // The guard stays held through record_attempt, file write included, so concurrent writers take
  // turns on the store.
  auto guard = store.lock_healthy();
  if (!guard) return;
  // The time is taken under the lock, so stamps are taken in the order the entries are inserted.
  Attempt attempt{now_ms(), std::move(key), std::move(label), reason, std::move(detail)};
  record_attempt(**guard, std::move(attempt));
}

}  // namespace zavo_crm_lib
