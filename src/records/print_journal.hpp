// The print journal: the job keys this device printed within the last 48 hours, so that a keyed job
// that the CRM page sends again is not printed twice. Stored in print-journal.json as one compact JSON
// object from job key to the time of the print (milliseconds since the Unix epoch).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.hpp"

namespace zavo_crm_lib {

inline constexpr std::uint64_t kJournalMaxAgeMs = 172'800'000;  // 48 hours
inline constexpr std::size_t kJournalMaxEntries = 5'000;
inline constexpr std::size_t kJobKeyMaxBytes = 120;

struct PrintJournal {
  std::filesystem::path path;
  std::unordered_map<std::string, std::uint64_t> entries;
};

// 1 to 120 bytes, each an ASCII letter, an ASCII digit, '-', '.', ':' or '_'.
bool is_valid_job_key(std::string_view key);

// Reads the journal; a missing, unreadable or malformed file gives an empty journal. Never fails and
// never writes. Entries with bad keys are dropped; the rest is pruned with the current time.
PrintJournal load_journal(const std::filesystem::path& path);
// The same, with the current time given (for tests and for callers that already took it).
PrintJournal load_journal(const std::filesystem::path& path, std::uint64_t now);

// Drops entries 48 hours old or older, then keeps the 5,000 newest (all that share the time of the
// 5,000th newest stay).
void prune_journal(PrintJournal& journal, std::uint64_t now);

// Records the key at `now`, prunes and saves the file. On failure the entry stays in memory.
Status journal_insert(PrintJournal& journal, const std::string& key, std::uint64_t now);

// Whether the key is an entry, whatever its age.
bool journal_contains(const PrintJournal& journal, const std::string& key);

// The file form: one compact JSON object, no blank and no line break.
std::string journal_file_text(const PrintJournal& journal);

}  // namespace zavo_crm_lib
