// The record files on the hot paths: a receipt job records its key in a journal of 5,000 entries and
// saves it (under the print-journal lock, on a worker thread), and the setup step loads a typical
// settings.json before the first window opens.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "config/config_json.hpp"
#include "config/settings_file.hpp"
#include "records/print_journal.hpp"

using namespace zavo_crm_lib;

namespace {

std::filesystem::path make_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zavo-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

void JournalInsertAndSave5000(benchmark::State& state) {
  const auto dir = make_folder();
  constexpr std::uint64_t kNow = 1'700'000'000'000;
  PrintJournal journal;
  journal.path = dir / "print-journal.json";
  for (int i = 0; i < 5000; ++i) journal.entries["order-" + std::to_string(i) + ":receipt"] = kNow - 5000 + i;
  std::uint64_t now = kNow;
  std::uint64_t n = 0;
  for (auto _ : state) {
    // A new key each time: the oldest entry is pushed out, so the count stays at 5,000.
    Status s = journal_insert(journal, "job-" + std::to_string(n++), ++now);
    if (!s.ok()) state.SkipWithError(s.error().c_str());
  }
  state.counters["entries"] = static_cast<double>(journal.entries.size());
  std::filesystem::remove_all(dir);
}
BENCHMARK(JournalInsertAndSave5000)->Unit(benchmark::kMillisecond);

void JournalInsertWithoutSave5000(benchmark::State& state) {
  constexpr std::uint64_t kNow = 1'700'000'000'000;
  PrintJournal journal;
  for (int i = 0; i < 5000; ++i) journal.entries["order-" + std::to_string(i) + ":receipt"] = kNow - 5000 + i;
  std::uint64_t now = kNow;
  std::uint64_t n = 0;
  for (auto _ : state) {
    journal.entries.insert_or_assign("job-" + std::to_string(n++), ++now);
    prune_journal(journal, now);
    benchmark::DoNotOptimize(journal_file_text(journal));
  }
}
BENCHMARK(JournalInsertWithoutSave5000)->Unit(benchmark::kMicrosecond);

void LoadConfigTypical(benchmark::State& state) {
  const auto dir = make_folder();
  Config c;
  c.printer_host = "192.168.1.50";
  c.copies = 2;
  c.kitchen.enabled = true;
  c.kitchen.printer_name = "Kitchen";
  c.kitchen.printer_raw = true;
  c.auto_print = true;
  c.auto_print_since = 1'700'000'000'000;
  c.locale = "en";
  if (!save_config(c, dir / "settings.json").ok()) state.SkipWithError("save failed");
  for (auto _ : state) benchmark::DoNotOptimize(load_config(dir / "settings.json", std::nullopt));
  std::filesystem::remove_all(dir);
}
BENCHMARK(LoadConfigTypical)->Unit(benchmark::kMicrosecond);

}  // namespace
