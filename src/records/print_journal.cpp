/*
 * Keeps the print journal as a map from job key to print time, loaded from and saved to one JSON
 * file. load_journal reads and checks the file, falling back to an empty map, then prunes it.
 * journal_insert records a key, prunes, then rewrites the whole file atomically, making its folder
 * first.
 */
#include "records/print_journal.hpp"

#include <algorithm>
#include <vector>

#include "records/atomic_write.hpp"
#include "records/clock.hpp"
#include "records/file_io.hpp"
#include "records/json_text.hpp"

namespace zavo_crm_lib {

namespace {

// None of these bytes needs escaping inside a JSON string, so journal_file_text can write a valid
// key between quotes as it is.
bool is_job_key_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '_';
}

// The stored map; any value that is not a non-negative integer fitting 64 bits fails the whole file,
// also the earlier value of a key given twice, which the last one replaces.
bool read_entries(const std::string& bytes, std::unordered_map<std::string, std::uint64_t>& out) {
  const RepeatedKeyCheck earlier_value_is_a_time = [](std::size_t, const std::string&, const Json& earlier) -> Status {
    if (earlier.is_number_unsigned()) return {};
    return err("a repeated key's earlier value is not a time");
  };
  auto parsed = parse_record_json(bytes, earlier_value_is_a_time);
  // A parse error or a root that is not an object fails the file; `out` is assigned only after
  // every value passed, so a file failing halfway leaves the journal empty rather than partly
  // loaded.
  if (!parsed.ok() || !parsed->is_object()) return false;
  std::unordered_map<std::string, std::uint64_t> entries;
  entries.reserve(parsed->size());
  for (auto it = parsed->begin(); it != parsed->end(); ++it) {
    if (!it.value().is_number_unsigned()) return false;
    entries.emplace(it.key(), it.value().get<std::uint64_t>());
  }
  out = std::move(entries);
  return true;
}

}  // namespace

bool is_valid_job_key(std::string_view key) {
  if (key.empty() || key.size() > kJobKeyMaxBytes) return false;
  return std::all_of(key.begin(), key.end(), [](char c) { return is_job_key_byte(static_cast<unsigned char>(c)); });
}

PrintJournal load_journal(const std::filesystem::path& path) { return load_journal(path, now_ms()); }

PrintJournal load_journal(const std::filesystem::path& path, std::uint64_t now) {
  PrintJournal journal;
  journal.path = path;
  auto bytes = read_file_bytes(path);
  if (bytes.ok() && read_entries(*bytes, journal.entries)) {
    std::erase_if(journal.entries, [](const auto& entry) { return !is_valid_job_key(entry.first); });
  }
  prune_journal(journal, now);
  return journal;
}

void prune_journal(PrintJournal& journal, std::uint64_t now) {
  std::erase_if(journal.entries, [now](const auto& entry) {
    // A time after `now` counts as age 0 and stays. At now 200,000,000 an entry at 27,200,000 is
    // exactly 172,800,000 old and is dropped, while one at 27,200,001 stays.
    std::uint64_t age = entry.second > now ? 0 : now - entry.second;
    return age >= kJournalMaxAgeMs;
  });
  if (journal.entries.size() <= kJournalMaxEntries) return;
  std::vector<std::uint64_t> times;
  times.reserve(journal.entries.size());
  for (const auto& entry : journal.entries) times.push_back(entry.second);
  // The 5,000th newest time; every entry that shares it stays.
  auto cut = times.begin() + static_cast<std::ptrdiff_t>(times.size() - kJournalMaxEntries);
  // nth_element places at index size − 5,000 the value that ascending order would put there. With
  // 5,002 entries that is index 2, the third oldest time, so at most the two older entries are
  // erased, fewer if they share its time.
  std::nth_element(times.begin(), cut, times.end());
  const std::uint64_t cutoff = *cut;
  std::erase_if(journal.entries, [cutoff](const auto& entry) { return entry.second < cutoff; });
}

std::string journal_file_text(const PrintJournal& journal) {
  std::string out;
  out.reserve(journal.entries.size() * 40 + 2);
  out += '{';
  bool first = true;
  for (const auto& [key, at] : journal.entries) {
    if (!first) out += ',';
    first = false;
    if (is_valid_job_key(key)) {
      out += '"';
      out += key;
      out += '"';
    } else {
      // A key that is not valid goes through the JSON writer, which escapes quotes and control
      // bytes and writes bytes that are not valid UTF-8 as U+FFFD instead of throwing.
      out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    out += ':';
    out += std::to_string(at);
  }
  out += '}';
  return out;
}

Status journal_insert(PrintJournal& journal, const std::string& key, std::uint64_t now) {
  journal.entries.insert_or_assign(key, now);
  prune_journal(journal, now);
  // The key just printed always stays, even when entries dated in the future (the clock went back)
  // fill the 5,000 newest places; losing it would let the same job print twice.
  journal.entries.try_emplace(key, now);
  if (journal.path.has_parent_path()) {
    Status made = create_folders(journal.path.parent_path());
    if (!made) return made;
  }
  // A failure here returns after the map was changed, so the key stays recorded in memory and a
  // later successful insert writes it too.
  return write_file_atomically(journal.path, journal_file_text(journal));
}

bool journal_contains(const PrintJournal& journal, const std::string& key) {
  return journal.entries.find(key) != journal.entries.end();
}

}  // namespace zavo_crm_lib
