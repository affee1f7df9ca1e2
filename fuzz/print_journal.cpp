// print-journal.json as read at start. Every key that comes out follows the job key rule, the limits
// of the prune hold, and the file form loads back to the same entries.
#include <algorithm>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "records/print_journal.hpp"

using namespace zavo_crm_lib;
using namespace zavo_fuzz;

namespace {
// A fixed "now" keeps each input's outcome the same from run to run.
constexpr std::uint64_t kNow = 1'750'000'000'000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = scratch().fresh_file("print-journal.json", as_text(data, size));
  const PrintJournal journal = load_journal(path, kNow);
  std::vector<std::uint64_t> times;
  for (const auto& [key, time] : journal.entries) {
    FUZZ_CHECK(is_valid_job_key(key));
    FUZZ_CHECK(time > kNow || kNow - time < kJournalMaxAgeMs);
    times.push_back(time);
  }
  if (times.size() > kJournalMaxEntries) {
    // Only entries that share the time of the 5,000th newest may go beyond the limit.
    std::sort(times.begin(), times.end(), std::greater<>());
    FUZZ_CHECK(times.back() == times[kJournalMaxEntries - 1]);
  }
  const auto again = scratch().fresh_file("print-journal.json", journal_file_text(journal));
  FUZZ_CHECK(load_journal(again, kNow).entries == journal.entries);
  return 0;
}
